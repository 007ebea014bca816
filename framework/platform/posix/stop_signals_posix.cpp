#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/stop_signals.h"

namespace platform {

namespace {

std::atomic<int> g_received{0};
struct sigaction g_previousInterrupt {};
struct sigaction g_previousTerminate {};
struct sigaction g_previousPipe {};

// Async-signal-safe: an atomic exchange, and _exit for the second request.
void OnStopSignal(int signal) {
  if (g_received.exchange(signal) != 0) _exit(128 + signal);
}

}  // namespace

StopSignals::StopSignals() {
  struct sigaction stop {};
  stop.sa_handler = &OnStopSignal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;  // reads and waits go on; the host looks at Received()
  sigaction(SIGINT, &stop, &g_previousInterrupt);
  sigaction(SIGTERM, &stop, &g_previousTerminate);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &g_previousPipe);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &g_previousInterrupt, nullptr);
  sigaction(SIGTERM, &g_previousTerminate, nullptr);
  sigaction(SIGPIPE, &g_previousPipe, nullptr);
}

int StopSignals::Received() { return g_received.load(std::memory_order_relaxed); }

void StopSignals::ClearForTest() { g_received.store(0); }

}  // namespace platform
