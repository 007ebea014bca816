// One run of the command-line host, from the parsed command line to the exit code.
#pragma once

#include <ostream>
#include <string>

#include "rtscache_host/host_options.h"
#include "rtscache_host/scan_pass.h"

namespace rtshost {

struct HostEnvironment {
  std::u16string defaultPlugin;   // the plug-in when --plugin is not given
  std::u16string signatures;      // the shipped signatures, for a machine without a database
  bool stdoutIsTerminal = false;  // shows the progress line
  // Tests only: called on the scanning thread after each scan, before its verdict.
  AfterScanHook afterScanForTest;
};

// Loads the plug-in, runs the passes and prints the summary to out; errors go to err.
// Returns an ExitCode.
int RunHost(const HostOptions& options, const HostEnvironment& environment, std::ostream& out, std::ostream& err);

// --version: the program's version and the plug-in's (loaded, not started). An ExitCode.
int PrintVersions(const HostOptions& options, const HostEnvironment& environment, std::ostream& out, std::ostream& err,
                  const char* program = "rtscache-host");

}  // namespace rtshost
