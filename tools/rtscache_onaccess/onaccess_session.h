// One run of the on-access host, from the parsed command line to the exit code: the
// plug-in started as rtscache-host starts it, the folders watched, every open answered
// until a stop is asked, then the group closed, the plug-in stopped (the cache file
// saved), the change index saved and the summary printed.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "platform/daemon_signals.h"
#include "platform/service.h"
#include "rtscache_onaccess/access_decider.h"
#include "rtscache_onaccess/onaccess_options.h"

namespace rtsonaccess {

struct OnAccessEnvironment {
  std::u16string defaultPlugin;   // the plug-in when --plugin is not given
  std::u16string signatures;      // the shipped signatures, for a machine without a database
  std::u16string systemDatabase;  // libclamav's folder when not empty (tests name their own)
  bool stdoutIsTerminal = false;  // shows the progress line
  bool stderrIsJournal = false;   // logs for the journal unless --log-target says otherwise
  // Waits up to timeoutMs for a signal (the program's: a signalfd); number 0 when none
  // came or wake was called. Required.
  std::function<platform::TakenSignal(int timeoutMs)> waitForSignal;
  // From any thread: the current or next waitForSignal returns. Required.
  std::function<void()> wake;
  // Called once every folder is watched (tests start their openers then).
  std::function<void()> onWatching;
  // The service manager to notify (the program's: from its environment); none by default.
  platform::ServiceManagerLink serviceManager;
  BeforeScanHook beforeScanForTest;
};

// Returns an ExitCode. With --json, out carries the summary object alone and the rest
// goes to err.
int RunOnAccess(const OnAccessOptions& options, const OnAccessEnvironment& environment, std::ostream& out,
                std::ostream& err);

}  // namespace rtsonaccess
