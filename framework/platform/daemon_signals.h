// The signals a daemon is steered with, taken in one place: blocked in every thread and
// read from a signalfd by the main loop, so that no handler interrupts a thread that
// holds a lock and no read or wait elsewhere ends early with EINTR. New threads inherit
// the mask: make the object before any thread starts. POSIX backend only (the on-access
// host that uses it is not built elsewhere).
//
// What each signal means to the daemon (every one that would end the process by
// default is taken here, so that only SIGKILL and SIGSTOP end it without its saves):
//   kStop    SIGTERM, SIGINT, SIGQUIT, SIGPWR (power failing), SIGXCPU (CPU limit);
//   kHangUp  SIGHUP (reopen the log, read the settings again);
//   kReport  SIGUSR1 (write the state at once);
//   kReload  SIGUSR2 (reload the signatures);
//   kIgnore  SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGSTKFLT, the real-time signals, and
//            SIGTSTP, SIGTTIN, SIGTTOU (a stopped daemon would hold every open waiting).
// SIGPIPE and SIGXFSZ are ignored outright: the write fails (EPIPE, EFBIG) and the
// writer reports it. Faults (SIGSEGV, SIGBUS, ...) are left to their default action.
#pragma once

#include "platform/status.h"

namespace platform {

enum class DaemonSignal { kNone, kStop, kHangUp, kReport, kReload, kIgnore };

struct TakenSignal {
  int number = 0;  // 0: none came
  DaemonSignal meaning = DaemonSignal::kNone;
};

class DaemonSignals {
 public:
  // Blocks the signals above in the calling thread and opens the descriptors; Opened()
  // says whether that worked.
  DaemonSignals();
  // Closes the descriptors and puts the earlier mask and dispositions back.
  ~DaemonSignals();
  DaemonSignals(const DaemonSignals&) = delete;
  DaemonSignals& operator=(const DaemonSignals&) = delete;

  const Status& Opened() const { return m_opened; }
  // Waits up to timeoutMs (negative: without end) for a signal or a Wake. One signal per
  // call; *taken has number 0 when none came.
  Status Wait(int timeoutMs, TakenSignal* taken);
  // From any thread: the current or next Wait returns (without a signal).
  void Wake();

  static DaemonSignal MeaningOf(int number);
  // "SIGHUP", or "signal N".
  static const char* NameOf(int number);

 private:
  Status m_opened;
  int m_signalFd = -1;
  int m_wakeFd = -1;
  bool m_blocked = false;
  unsigned char m_previousMask[128] = {};  // the caller's sigset_t
};

}  // namespace platform
