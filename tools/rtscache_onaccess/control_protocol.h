// The control socket's line protocol: one request line ("COMMAND" or "COMMAND ARG"),
// one JSON object in answer ({"ok":true,"command":"SAVE","said":"..."} or
// {"ok":false,"error":"..."}), then the connection ends.
//
// Each command has a class, and a peer may use a class only when its user is one the
// class allows (root and the host's own user; nothing else, and no rule means nobody).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rtsonaccess {

// WORK/control.sock, for this user only.
constexpr char16_t kControlSocketName[] = u"control.sock";
// A request line longer than this (its line end included) is refused.
constexpr size_t kControlLineLimit = 4096;

enum class CommandClass { kRead, kSteer, kStop };

enum class Command {
  kPing,
  kVersion,
  kStatus,
  kPurge,
  kCrcDiff,
  kPatternUpdate,
  kRollback,
  kReload,
  kSave,
  kDump,
  kStop
};

struct ControlRequest {
  Command command = Command::kPing;
  std::string name;      // as sent
  std::string argument;  // CRCDIFF: the file (absolute)
};

CommandClass ClassOf(Command command);
const char* ClassName(CommandClass commandClass);

// The line without its line end; false with *error (in words, for the answer).
bool ParseRequest(const std::string& line, ControlRequest* request, std::string* error);

// The users allowed each class of commands.
struct PeerRules {
  std::vector<uint32_t> read;
  std::vector<uint32_t> steer;
  std::vector<uint32_t> stop;

  // Root and the given user for every class.
  static PeerRules RootAnd(uint32_t user);
  bool Allows(CommandClass commandClass, uint32_t user) const;
  // True when some class allows the user.
  bool AllowsAny(uint32_t user) const;
};

// One answer line (with its line end). Text that is not UTF-8 is replaced, never
// thrown on. stateJson: STATUS's object, merged in.
std::string AnswerLine(bool ok, const std::string& command, const std::string& said, const std::string& stateJson);
std::string ErrorLine(const std::string& error);

// Exit codes of `rtscache-onaccess ctl`.
enum ControlExit : int {
  kCtlOk = 0,         // the host did it
  kCtlFailed = 1,     // the host answered that it failed (the answer says why)
  kCtlUsage = 2,      // bad command line
  kCtlNoHost = 24,    // no host listens on this working folder
  kCtlRefused = 25,   // the host refused this user, or the request
  kCtlNoAnswer = 26,  // no answer within the timeout, or the connection was dropped
};

}  // namespace rtsonaccess
