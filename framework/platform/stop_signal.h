// The system's requests to stop (SIGINT and SIGTERM on POSIX), taken by one thread that
// waits for them, instead of a handler that would run in the middle of any thread's work.
#pragma once

namespace platform {

class StopSignals {
 public:
  // Holds the stop signals back in the calling thread and in every thread it starts
  // afterwards: call it before starting threads. They wait for Wait.
  StopSignals();
  // Lets them through again as before.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to timeoutMs for a stop request; true when one came (now or before).
  bool Wait(int timeoutMs);

 private:
  bool m_stopped = false;
  bool m_blocked = false;
  unsigned char m_saved[128];  // the mask from before
};

}  // namespace platform
