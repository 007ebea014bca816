// Stop requests for the hosts: Ctrl-C and termination (SIGINT, SIGTERM; on Windows the
// console's Ctrl-C, Ctrl-Break, close and shutdown events). While a StopSignals object
// lives, the first request is only noted, so that the host can finish the files in hand,
// save the cache file and report; a second one ends the process at once with 128 plus
// the signal's number. A closed output (SIGPIPE) no longer kills the process: writes to
// it fail, and the host sees the failure.
#pragma once

namespace platform {

constexpr int kSignalInterrupt = 2;   // SIGINT, Ctrl-C
constexpr int kSignalTerminate = 15;  // SIGTERM, a console closed or the system shutting down

class StopSignals {
 public:
  StopSignals();   // installs the handlers
  ~StopSignals();  // puts the earlier ones back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // 0 while no stop was requested, else the request's signal number.
  static int Received();
  // Tests: forgets a request, as if none had come.
  static void ClearForTest();
};

}  // namespace platform
