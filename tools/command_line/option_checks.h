// The tools' command lines, read by CLI11: checks of option values that refuse in the
// option's own words ("--threads expects a number of threads from 1 to 1024, not 'x'"),
// and one way to parse that tells a request for help or the version from a refusal.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace rtscli {

// A value refused with a whole sentence. Thrown through CLI11, which puts "NAME: " before
// the message of a validator that returns one.
class ValueRefused : public CLI::ParseError {
 public:
  explicit ValueRefused(std::string message)
      : CLI::ParseError("ValueRefused", std::move(message), CLI::ExitCodes::ValidationError) {}
};

// Refuses a value with the sentence problem gives it (empty: accepted). problem may
// rewrite the value before CLI11 converts it.
inline CLI::Validator Refusing(const std::function<std::string(std::string&)>& problem) {
  return CLI::Validator(
      [problem](std::string& value) {
        const std::string message = problem(value);
        if (!message.empty()) throw ValueRefused(message);
        return std::string();
      },
      "");
}

// A value echoed in a message, in quotes and shown visibly (platform/text.h): an argument
// may hold any bytes.
inline std::string Quoted(const std::string& value) { return "'" + platform::ShownBytes(value) + "'"; }

// "OPTION expects WHAT, not 'VALUE'" for what accepts refuses.
inline CLI::Validator Expects(const std::string& option, const std::string& what,
                              const std::function<bool(const std::string&)>& accepts) {
  return Refusing([option, what, accepts](std::string& value) {
    return accepts(value) ? std::string() : option + " expects " + what + ", not " + Quoted(value);
  });
}

// A decimal count from low to high. CLI11 alone would read a leading 0 as octal and 0x
// as hexadecimal: the digits are checked here and the zeros taken off.
inline CLI::Validator DecimalCount(const std::string& option, const std::string& what, uint64_t low, uint64_t high) {
  return Refusing([option, what, low, high](std::string& value) {
    const bool digits =
        !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::string number = value;
    if (digits) number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
    // 19 digits stay below 2^64, so the range check never sees a value that wrapped.
    if (!digits || number.size() > 19 || !CLI::Range(low, high)(number).empty()) {
      return option + " expects " + what + ", not " + Quoted(value);
    }
    value = number;
    return std::string();
  });
}

// A path option's value: never empty (an empty one would name the current folder).
inline CLI::Validator NonEmptyPath(const std::string& option) {
  return Refusing([option](std::string& value) { return value.empty() ? option + " needs a non-empty path" : ""; });
}

// What a command line asks for.
enum class Asked { kRun, kHelp, kVersion, kRefused };

// Reads args (those after the program name) into app. *text: the version text for
// kVersion (from CLI11's version flag), the reason for kRefused.
inline Asked ParseCommandLine(CLI::App& app, std::vector<std::string> args, std::string* text) {
  // CLI11 on Windows would read "/a" as an option: the tools take paths there too.
  app.allow_windows_style_options(false);
  std::reverse(args.begin(), args.end());  // CLI11 takes a vector from its end
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    return Asked::kHelp;
  } catch (const CLI::CallForVersion& version) {
    *text = version.what();
    return Asked::kVersion;
  } catch (const CLI::ParseError& refused) {
    *text = refused.what();
    return Asked::kRefused;
  }
  return Asked::kRun;
}

}  // namespace rtscli
