// What an operator asks of the running on-access host, by signal or through the control
// socket: saves, the state at once, the log reopened and the settings read again, the
// signature reload, and the actions rtscache-host delivers between passes. Done one at a
// time on the main loop's thread, never on a thread that answers the kernel.
//
// A save while running is the plug-in's own: notification 4117 saves the cache file,
// then 4106 arms its events again. In between the plug-in acknowledges purge, CRC and
// pattern events without acting on them, so every event is delivered under one gate
// that the save holds (a purge after a lost write must never be dropped).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "rtscache_host/host_options.h"
#include "rtscache_host/host_startup.h"
#include "rtscache_onaccess/onaccess_service.h"
#include "rtscache_onaccess/onaccess_state.h"

namespace rtsonaccess {

// One answer to a request.
struct CommandAnswer {
  bool ok = false;
  std::string said;       // what was done, in words, the plug-in's answer with it
  std::string stateJson;  // STATUS: the state file's object
};

// Records of the host's own, at journald's levels.
constexpr int kLogError = 3;
constexpr int kLogWarning = 4;
constexpr int kLogInfo = 6;
using DaemonLog = std::function<void(int level, const std::string& line)>;

// The signature reload, as the session's scan engine does it.
using ReloadHook = std::function<CommandAnswer()>;

struct DaemonParts {
  rtshost::StartedPlugin* plugin = nullptr;
  const rtshost::HostLayout* layout = nullptr;
  rtshost::HostSettings settings;  // those the plug-in runs with
  rtshost::ChangeIndex* index = nullptr;
  OnAccessService* service = nullptr;
  std::mutex* eventsGate = nullptr;  // held by every event delivery and by the save
  std::function<OnAccessState()> counts;
  std::function<uint64_t()> changes;  // grows with every change of records or the index
  ReloadHook reload;
  DaemonLog log;
  std::function<bool()> reopenLog;  // the host's log file closed and opened again
  std::u16string logFile;           // empty: none (the journal alone)
};

class OnAccessDaemon {
 public:
  explicit OnAccessDaemon(DaemonParts parts);

  // The cache file (notifications 4117 then 4106) and the change index, saved now.
  CommandAnswer Save(const std::string& why);
  // Save, when records changed since the last one; false when nothing was to save.
  bool SaveIfChanged(const std::string& why);
  // The state file written and a status line logged at once.
  CommandAnswer Report();
  // The log file reopened and the settings file read again: what may change while the
  // plug-in runs is applied (the configuration-change event), the rest is said to wait
  // for the next start.
  CommandAnswer HangUp();
  CommandAnswer Reload();
  // A purge, CRC difference, pattern update or rollback, or the dump command, as
  // rtscache-host delivers it.
  CommandAnswer Deliver(const rtshost::BetweenPasses& action);
  CommandAnswer Status();

 private:
  void Log(int level, const std::string& line) const;
  uint64_t Changes() const;

  DaemonParts m_parts;
  uint64_t m_steered = 0;       // requests that changed records or settings
  uint64_t m_savedChanges = 0;  // Changes() at the last save
};

}  // namespace rtsonaccess
