/*
 * Takes SIGINT and SIGTERM by waiting for them instead of in a handler: the constructor blocks
 * both in the calling thread, Wait collects one, and the destructor puts the old mask back.
 */
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/stop_signal.h"

namespace platform {

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  static_assert(sizeof(sigset_t) <= 128, "the saved mask fits");
  const sigset_t set = StopSet();
  sigset_t saved;
  m_blocked = pthread_sigmask(SIG_BLOCK, &set, &saved) == 0;
  std::memcpy(m_saved, &saved, sizeof(saved));
}

StopSignals::~StopSignals() {
  if (!m_blocked) return;
  sigset_t saved;
  std::memcpy(&saved, m_saved, sizeof(saved));
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

bool StopSignals::Wait(int timeoutMs) {
  // Once a stop has come, later calls return true at once.
  if (m_stopped) return true;
  const sigset_t set = StopSet();
  // 1500 ms gives 1 s and 500000000 ns.
  timespec wait{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
  if (sigtimedwait(&set, nullptr, &wait) > 0) m_stopped = true;
  return m_stopped;
}

}  // namespace platform
