/*
 * Turns one parsed control request into one daemon operation and its result into one JSON answer
 * line. Requests that need the host's cache actions are wrapped in a BetweenPasses and delivered
 * to the daemon; the rest are answered on the spot or by a daemon method of their own. STOP only
 * raises the caller's flag, so its answer is made before the host begins to stop.
 */
#include "rtscache_onaccess/control_commands.h"

#include "platform/text.h"
#include "rtscache_host/host_options.h"

namespace rtsonaccess {

namespace {

// The file goes through the lossless conversion because a Linux path may hold bytes that are not
// UTF-8. Actions without a file pass it empty.
CommandAnswer Deliver(OnAccessDaemon& daemon, rtshost::HostAction action, const std::string& file = std::string()) {
  rtshost::BetweenPasses between{action, platform::BytesToUtf16Lossless(file)};
  return daemon.Deliver(between);
}

CommandAnswer Run(OnAccessDaemon& daemon, const ControlRequest& request, const std::string& version, bool* stop) {
  CommandAnswer answer;
  switch (request.command) {
    case Command::kPing:
      answer.ok = true;
      answer.said = "pong";
      return answer;
    case Command::kVersion:
      answer.ok = true;
      answer.said = version;
      return answer;
    case Command::kStatus:
      return daemon.Status();
    case Command::kPurge:
      return Deliver(daemon, rtshost::HostAction::kPurge);
    case Command::kCrcDiff:
      // Emptiness is tested first, so [0] reads a real character. A relative path such as "a/b" is
      // answered here and never reaches the daemon.
      if (request.argument.empty() || request.argument[0] != '/') {
        answer.said = "CRCDIFF needs an absolute path, not '" + request.argument + "'";
        return answer;
      }
      return Deliver(daemon, rtshost::HostAction::kCrcDifference, request.argument);
    case Command::kPatternUpdate:
      return Deliver(daemon, rtshost::HostAction::kPatternUpdate);
    case Command::kRollback:
      return Deliver(daemon, rtshost::HostAction::kRollback);
    case Command::kReload:
      return daemon.Reload();
    case Command::kSave:
      return daemon.Save("SAVE");
    case Command::kDump:
      return Deliver(daemon, rtshost::HostAction::kDump);
    case Command::kStop:
      *stop = true;
      answer.ok = true;
      answer.said = "stopping: the fanotify group closes, then the cache file and the change index are saved";
      return answer;
  }
  return answer;
}

}  // namespace

std::string RunControlRequest(OnAccessDaemon& daemon, const ControlRequest& request, const std::string& version,
                              bool* stop) {
  const CommandAnswer answer = Run(daemon, request, version, stop);
  return AnswerLine(answer.ok, request.name, answer.said, answer.stateJson);
}

}  // namespace rtsonaccess
