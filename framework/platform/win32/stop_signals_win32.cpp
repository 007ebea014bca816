/*
 * Records console stop events in a process-wide flag that the program polls through Received. The
 * handler is registered while a StopSignals object lives.
 */
#include <atomic>

#include "platform/stop_signals.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

std::atomic<int> g_received{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kSignalInterrupt : kSignalTerminate;
  // The first event swaps out 0 and is only recorded; a second one finds it set and ends the
  // process at once.
  if (g_received.exchange(signal) != 0) ExitProcess(static_cast<UINT>(128 + signal));
  return TRUE;
}

}  // namespace

StopSignals::StopSignals() { SetConsoleCtrlHandler(&OnConsoleEvent, TRUE); }

StopSignals::~StopSignals() { SetConsoleCtrlHandler(&OnConsoleEvent, FALSE); }

int StopSignals::Received() { return g_received.load(std::memory_order_relaxed); }

void StopSignals::ClearForTest() { g_received.store(0); }

}  // namespace platform
