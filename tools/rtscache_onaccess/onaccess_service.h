// The running host's part as a service: the state file rewritten every few seconds, and
// the service manager told (when one listens) that the host is ready, that it still
// answers (the watchdog, at half its interval), what it has done (STATUS=) and that it
// stops.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/service.h"
#include "rtscache_onaccess/onaccess_state.h"

namespace rtsonaccess {

class OnAccessService {
 public:
  using Clock = std::chrono::steady_clock;

  OnAccessService(const platform::ServiceManagerLink& link, std::u16string stateFile, unsigned stateSeconds);

  // Once the plug-in is started and every folder is watched: the first state file,
  // READY=1 and the first status.
  void Ready(const OnAccessState& counts);
  // Writes the state file and keeps the watchdog when they are due; returns how long
  // until the next is due, in milliseconds. healthy, asked when the keep-alive is due:
  // false holds it back (the manager restarts a host whose threads stopped answering).
  int Tick(const OnAccessState& counts, const std::function<bool()>& healthy = {});
  // STOPPING=1 and the last state file, before the shutdown's saves.
  void Stopping(const OnAccessState& counts);

  // The state file and the status, now (SIGUSR1, and a save's moment).
  void WriteNow(const OnAccessState& counts);
  // The process, start and interval filled in, as the state file has them.
  void Stamp(OnAccessState* state) const;
  // The status in words: "12 opens, 3 scanned, 9 spared (75.0%), 0 denied, 0 by default".
  static std::string StatusText(const OnAccessState& counts);

  // The state file could not be written at the last try (said once on the way).
  bool StateFailed() const { return m_stateFailed; }
  const std::u16string& StateFile() const { return m_stateFile; }

 private:
  void WriteStateNow(const OnAccessState& counts, int64_t nowUnix);
  static std::string StatusLine(const OnAccessState& counts);

  platform::ServiceNotifier m_notifier;
  const std::u16string m_stateFile;
  const unsigned m_stateSeconds;
  const std::chrono::microseconds m_watchdogEvery;  // zero: no watchdog
  const int64_t m_startedUnix;
  Clock::time_point m_nextState;
  Clock::time_point m_nextWatchdog;
  bool m_stateFailed = false;
};

// Seconds since 1970, UTC.
int64_t UnixNow();

}  // namespace rtsonaccess
