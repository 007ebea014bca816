/*
 * Sends one command line to the host listening on a working folder's local socket and prints the
 * one line it answers. The command is checked here first, so a malformed one ends before any
 * connection is tried. Connecting, sending and reading then share a single deadline, and each step
 * that fails returns its own exit code with a message on err. Only the answer, or the usage asked
 * for with --help, goes to out, so a script can read it as it is.
 */
#include "rtscache_onaccess/control_client.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>

#include "command_line/option_checks.h"
#include "platform/file_walk.h"
#include "platform/local_socket.h"
#include "platform/text.h"
#include "rtscache_onaccess/control_protocol.h"

namespace rtsonaccess {

namespace {

constexpr char kProgram[] = "rtscache-onaccess ctl";
using Clock = std::chrono::steady_clock;

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// Whole milliseconds, cut down and held at 0 once the deadline has passed. The longest timeout,
// 3600 s, gives 3600000, well within an int.
int LeftMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<int64_t>(0, left));
}

// Waits for the connection to be ready; false at the deadline.
bool WaitFor(const platform::LocalConnection& connection, bool write, Clock::time_point deadline) {
  // A poll may come back with nothing ready, so the time left is worked out anew each round. With
  // 0 left it still polls once, so an answer already there is taken. A broken connection counts as
  // ready: the Read or Write that follows finds out what happened.
  for (;;) {
    const int left = LeftMs(deadline);
    std::vector<platform::PollEntry> entries{{connection.Descriptor(), !write, write}};
    if (!platform::Poll(&entries, left).IsOk()) return false;
    if (entries[0].readable || entries[0].writable || entries[0].broken) return true;
    if (left == 0) return false;
  }
}

}  // namespace

std::string ControlUsage() {
  return "usage: rtscache-onaccess ctl [--work DIR] [--timeout SECONDS] COMMAND [ARG]\n"
         "Sends one command to the host running on the working folder (its control socket\n"
         "WORK/control.sock) and prints its answer, one JSON object.\n"
         "Commands: PING, VERSION, STATUS (the state file's counts), PURGE, CRCDIFF FILE,\n"
         "PATTERN-UPDATE, ROLLBACK, RELOAD (the signatures), SAVE (the cache file and the\n"
         "change index, now), DUMP, STOP.\n"
         "  -w, --work DIR     the host's working folder (rtscache-work)\n"
         "  --timeout SECONDS  how long to wait for the answer (60)\n"
         "Exit codes: 0 done; 1 the host answered that it failed (the answer says why);\n"
         "2 bad command line; 24 no host listens on this working folder; 25 the host refused\n"
         "this user or the request; 26 no answer within the timeout, or the connection ended.\n";
}

int RunControlClient(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app("rtscache-onaccess ctl", "rtscache-onaccess ctl");
  app.set_help_flag();
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  bool help = false;
  std::string work = "rtscache-work";
  unsigned timeoutSeconds = 60;
  std::vector<std::string> words;
  app.add_flag("-h,--help", help);
  app.add_option("-w,--work", work)->check(rtscli::NonEmptyPath("--work"));
  app.add_option("--timeout", timeoutSeconds)
      ->transform(rtscli::DecimalCount("--timeout", "seconds from 1 to 3600", 1, 3600));
  app.add_option("command", words);
  std::string error;
  if (rtscli::ParseCommandLine(app, args, &error) != rtscli::Asked::kRun) {
    err << kProgram << ": " << error << "\n" << ControlUsage();
    return kCtlUsage;
  }
  if (help) {
    out << ControlUsage();
    return kCtlOk;
  }
  if (words.empty() || words.size() > 2) {
    err << kProgram << ": name one command (and its argument)\n" << ControlUsage();
    return kCtlUsage;
  }
  ControlRequest request;
  std::string line = words[0];
  if (words.size() == 2) {
    std::string argument = words[1];
    // A file the host reads is named whole: the host does not run in this folder.
    std::u16string absolute;
    std::string native;
    // When either conversion fails the argument goes out as it was typed.
    if (words[0] == "CRCDIFF" && platform::AbsolutePath(platform::BytesToUtf16Lossless(argument), &absolute).IsOk() &&
        platform::Utf16ToBytesLossless(absolute.data(), absolute.size(), &native)) {
      argument = native;
    }
    line += " " + argument;
  }
  // The parsed request serves only as a check; what is sent is the text in line, still without its
  // newline.
  if (!ParseRequest(line, &request, &error)) {
    err << kProgram << ": " << error << "\n";
    return kCtlUsage;
  }
  std::u16string folder;
  const std::u16string given = platform::BytesToUtf16Lossless(work);
  if (!platform::AbsolutePath(given, &folder).IsOk()) folder = given;
  // One deadline for all that follows: with 60 s given and 20 s spent connecting, 40 s remain for
  // sending and reading.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  platform::LocalConnection connection;
  platform::Status connected;
  // A full queue of the host's is worth waiting for; nothing there is not.
  for (;;) {
    connected = platform::ConnectLocal(folder, kControlSocketName, &connection);
    // Only a busy status with EAGAIN is tried again. At the deadline that status falls through and
    // is reported as no host.
    if (connected.Code() != platform::StatusCode::kBusy || connected.SystemError() != EAGAIN || LeftMs(deadline) == 0)
      break;
    std::vector<platform::PollEntry> none;
    // Polling no descriptors is just a pause of 50 ms between tries.
    platform::Poll(&none, 50).IgnoreError();
  }
  if (!connected.IsOk()) {
    const std::string socket = Utf8(folder) + "/" + Utf8(kControlSocketName);
    if (connected.Code() == platform::StatusCode::kNoAccess) {
      err << kProgram << ": " << socket << " is not to be trusted (" << Utf8(connected.Text()) << ")\n";
    } else {
      err << kProgram << ": no host answers on " << socket << ": " << Utf8(connected.Reason())
          << " (is --work the running host's?)\n";
    }
    return kCtlNoHost;
  }
  line += "\n";
  size_t sent = 0;
  // A write may take only part of the line, so the rest is offered again from sent on.
  while (sent < line.size()) {
    if (!WaitFor(connection, true, deadline)) {
      err << kProgram << ": the host took no request within " << timeoutSeconds << " s\n";
      return kCtlNoAnswer;
    }
    size_t put = 0;
    // A host that refuses this user answers and closes before it reads: its answer is
    // there to read all the same.
    if (!connection.Write(line.data() + sent, line.size() - sent, &put).IsOk()) break;
    sent += put;
  }
  std::string answer;
  for (;;) {
    if (answer.find('\n') != std::string::npos) break;
    if (!WaitFor(connection, false, deadline)) {
      err << kProgram << ": no answer within " << timeoutSeconds << " s (--timeout)\n";
      return kCtlNoAnswer;
    }
    char buffer[4096];
    size_t got = 0;
    bool ended = false;
    // Bytes that come together with the end of the stream are still kept; only an end with nothing
    // read stops the loop.
    if (!connection.Read(buffer, sizeof(buffer), &got, &ended).IsOk() || (ended && got == 0)) break;
    answer.append(buffer, got);
  }
  const size_t end = answer.find('\n');
  // Text without its newline is a cut-off answer and is not printed.
  if (end == std::string::npos) {
    err << kProgram << ": the host ended the connection without an answer\n";
    return kCtlNoAnswer;
  }
  answer.resize(end);
  // Printed before it is checked, so the user sees even an answer that is then rejected.
  out << answer << "\n";
  // With exceptions off, bad JSON gives a discarded value, which is not an object and fails the
  // next test.
  const nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("ok") || !parsed["ok"].is_boolean()) {
    err << kProgram << ": the answer is not one of the host's\n";
    return kCtlFailed;
  }
  if (parsed["ok"].get<bool>()) return kCtlOk;
  const std::string said = parsed.value("error", std::string());
  // rfind from position 0 tests the prefix only, so the exit code hangs on the host's wording: an
  // error starting with "not permitted" is a refusal, any other a failure.
  return said.rfind("not permitted", 0) == 0 ? kCtlRefused : kCtlFailed;
}

}  // namespace rtsonaccess
