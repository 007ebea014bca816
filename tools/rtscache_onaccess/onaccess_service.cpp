/*
 * Drives two timers, one for the state file with its status and one for the watchdog, from a loop
 * that calls Tick and sleeps for the time it returns. Ready sets both timers and so comes before
 * the first Tick. The timers use the steady clock, so a changed system time does not disturb them,
 * while the state file carries wall-clock seconds. No lock guards the members, so calls that
 * change them must not overlap.
 */
#include "rtscache_onaccess/onaccess_service.h"

#include <algorithm>
#include <cstdio>

#include "platform/process.h"

namespace rtsonaccess {

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An interval of 0 is raised to 1 second, or the state file would be due at every Tick. A
// manager's interval of 30 s gives a keep-alive every 15 s; 0 stays 0 and turns the watchdog off.
OnAccessService::OnAccessService(const platform::ServiceManagerLink& link, std::u16string stateFile,
                                 unsigned stateSeconds)
    : m_notifier(link),
      m_stateFile(std::move(stateFile)),
      m_stateSeconds(std::max(1u, stateSeconds)),
      // Half the manager's interval, as it asks: a late tick still comes in time.
      m_watchdogEvery(std::chrono::microseconds(link.watchdogUs / 2)),
      m_startedUnix(UnixNow()) {}

std::string OnAccessService::StatusLine(const OnAccessState& counts) { return "STATUS=" + StatusText(counts); }

std::string OnAccessService::StatusText(const OnAccessState& counts) {
  char rate[16];
  std::snprintf(rate, sizeof(rate), "%.1f%%", counts.HitRate() * 100.0);
  return std::to_string(counts.opens) + " opens, " + std::to_string(counts.scansRun) + " scanned, " +
         std::to_string(counts.scansSpared) + " spared (" + rate + "), " + std::to_string(counts.denied) + " denied, " +
         std::to_string(counts.byDeadline + counts.byOverload + counts.byError) + " by default";
}

void OnAccessService::Stamp(OnAccessState* state) const {
  state->pid = platform::CurrentProcessId();
  state->startedUnix = m_startedUnix;
  state->updatedUnix = UnixNow();
  state->intervalSeconds = m_stateSeconds;
}

// Works on a copy, so the caller's counts stay unstamped. m_stateFailed tells of the last try
// only: a later success clears it.
void OnAccessService::WriteStateNow(const OnAccessState& counts, int64_t nowUnix) {
  OnAccessState state = counts;
  Stamp(&state);
  state.updatedUnix = nowUnix;
  m_stateFailed = !WriteState(m_stateFile, state);
}

// Puts the next periodic write a full interval away but leaves the watchdog timer alone.
void OnAccessService::WriteNow(const OnAccessState& counts) {
  WriteStateNow(counts, UnixNow());
  m_notifier.Notify(StatusLine(counts)).IgnoreError();
  m_nextState = Clock::now() + std::chrono::seconds(m_stateSeconds);
}

void OnAccessService::Ready(const OnAccessState& counts) {
  const Clock::time_point now = Clock::now();
  WriteStateNow(counts, UnixNow());
  m_nextState = now + std::chrono::seconds(m_stateSeconds);
  m_nextWatchdog = now + m_watchdogEvery;
  // Here and below: a manager that does not listen changes nothing for the host.
  m_notifier.Notify("READY=1\n" + StatusLine(counts)).IgnoreError();
}

int OnAccessService::Tick(const OnAccessState& counts, const std::function<bool()>& healthy) {
  const Clock::time_point now = Clock::now();
  // The next time counts from now, not from the missed one, so a late Tick writes once and does
  // not catch up.
  if (now >= m_nextState) {
    WriteStateNow(counts, UnixNow());
    m_notifier.Notify(StatusLine(counts)).IgnoreError();
    m_nextState = now + std::chrono::seconds(m_stateSeconds);
  }
  Clock::time_point next = m_nextState;
  if (m_watchdogEvery.count() != 0) {
    if (now >= m_nextWatchdog) {
      // An empty function counts as healthy. When healthy() says no, the timer still moves on, so
      // the question comes again after another half interval.
      if (!healthy || healthy()) m_notifier.Notify("WATCHDOG=1").IgnoreError();
      m_nextWatchdog = now + m_watchdogEvery;
    }
    next = std::min(next, m_nextWatchdog);
  }
  // The cast drops fractions: 0.4 ms left becomes 0, which is raised to 1 so that the caller's
  // loop does not spin.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::max<int64_t>(1, left));
}

void OnAccessService::Stopping(const OnAccessState& counts) {
  m_notifier.Notify("STOPPING=1\nSTATUS=stopping: the cache file and the change index are saved").IgnoreError();
  WriteStateNow(counts, UnixNow());
}

}  // namespace rtsonaccess
