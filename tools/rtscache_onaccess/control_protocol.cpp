/*
 * Parses a request line, decides which users may send it and writes the JSON lines that answer it.
 * The command table drives the parsing, ClassOf gives the parsed command its class, and PeerRules
 * holds a list of users for each class. Nothing here keeps state between calls, so the functions
 * may be used from the socket's thread and the main loop alike.
 */
#include "rtscache_onaccess/control_protocol.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace rtsonaccess {

namespace {

struct CommandInfo {
  const char* name;
  Command command;
  bool takesArgument;
};

// ParseRequest and Names both read this table, so a command added here is accepted and also listed
// in the answer to an unknown one.
constexpr CommandInfo kCommands[] = {
    {"PING", Command::kPing, false},         {"VERSION", Command::kVersion, false},
    {"STATUS", Command::kStatus, false},     {"PURGE", Command::kPurge, false},
    {"CRCDIFF", Command::kCrcDiff, true},    {"PATTERN-UPDATE", Command::kPatternUpdate, false},
    {"ROLLBACK", Command::kRollback, false}, {"RELOAD", Command::kReload, false},
    {"SAVE", Command::kSave, false},         {"DUMP", Command::kDump, false},
    {"STOP", Command::kStop, false},
};

std::string Names() {
  std::string names;
  for (const CommandInfo& info : kCommands) names += std::string(names.empty() ? "" : ", ") + info.name;
  return names;
}

bool Contains(const std::vector<uint32_t>& users, uint32_t user) {
  return std::find(users.begin(), users.end(), user) != users.end();
}

std::string Dump(const nlohmann::ordered_json& json) {
  // An indent of -1 keeps the object on one line, and line ends inside strings are escaped, so the
  // one added here is the only one. Without the replace handler, text that is not UTF-8 would
  // throw.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

CommandClass ClassOf(Command command) {
  switch (command) {
    case Command::kPing:
    case Command::kVersion:
    case Command::kStatus:
      return CommandClass::kRead;
    case Command::kStop:
      return CommandClass::kStop;
    // A command not named above counts as steering, so a new one that only reads must be added to
    // the first group.
    default:
      return CommandClass::kSteer;
  }
}

const char* ClassName(CommandClass commandClass) {
  switch (commandClass) {
    case CommandClass::kRead:
      return "reading status";
    case CommandClass::kSteer:
      return "steering";
    case CommandClass::kStop:
      return "stopping";
  }
  return "";
}

bool ParseRequest(const std::string& line, ControlRequest* request, std::string* error) {
  const size_t space = line.find(' ');
  // The split is at the first space only: "CRCDIFF /a b" gives the name "CRCDIFF" and the argument
  // "/a b". With no space, the whole line is the name.
  const std::string name = line.substr(0, space);
  const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
  for (const CommandInfo& info : kCommands) {
    if (name != info.name) continue;
    if (info.takesArgument && argument.empty()) {
      *error = std::string(info.name) + " needs an argument";
      return false;
    }
    // The space is tested, not the argument, so "PING " with nothing after it is refused too.
    if (!info.takesArgument && space != std::string::npos) {
      *error = std::string(info.name) + " takes no argument";
      return false;
    }
    if (argument.find('\0') != std::string::npos) {
      *error = "the argument holds a NUL byte";
      return false;
    }
    request->command = info.command;
    request->name = info.name;
    request->argument = argument;
    return true;
  }
  *error = "unknown command '" + name.substr(0, 64) + "' (the commands: " + Names() + ")";
  return false;
}

PeerRules PeerRules::RootAnd(uint32_t user) {
  PeerRules rules;
  for (std::vector<uint32_t>* users : {&rules.read, &rules.steer, &rules.stop}) {
    users->push_back(0);
    // Root is in the list already, so user 0 is not added twice.
    if (user != 0) users->push_back(user);
  }
  return rules;
}

bool PeerRules::Allows(CommandClass commandClass, uint32_t user) const {
  switch (commandClass) {
    case CommandClass::kRead:
      return Contains(read, user);
    case CommandClass::kSteer:
      return Contains(steer, user);
    case CommandClass::kStop:
      return Contains(stop, user);
  }
  return false;
}

bool PeerRules::AllowsAny(uint32_t user) const {
  return Contains(read, user) || Contains(steer, user) || Contains(stop, user);
}

std::string AnswerLine(bool ok, const std::string& command, const std::string& said, const std::string& stateJson) {
  nlohmann::ordered_json json = {{"ok", ok}, {"command", command}, {"said", said}};
  if (!stateJson.empty()) {
    // Parsing without exceptions gives a discarded value for bad text. That is no object, so the
    // answer goes out without the state.
    const nlohmann::ordered_json state = nlohmann::ordered_json::parse(stateJson, nullptr, false);
    if (state.is_object()) {
      // Members go to the top level, where one named like a field above would replace its value.
      for (const auto& [key, value] : state.items()) json[key] = value;
    }
  }
  return Dump(json);
}

std::string ErrorLine(const std::string& error) { return Dump({{"ok", false}, {"error", error}}); }

}  // namespace rtsonaccess
