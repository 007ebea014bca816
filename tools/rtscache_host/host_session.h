// One run of the command-line host, from the parsed command line to the exit code.
#pragma once

#include <ostream>
#include <string>

#include "rtscache_host/host_options.h"

namespace rtshost {

struct HostEnvironment {
  std::u16string defaultPlugin;  // the plug-in when --plugin is not given
  bool stdoutIsTerminal = false;  // shows the progress line
};

// Loads the plug-in, runs the passes and prints the summary to out; errors go to err.
// Returns an ExitCode.
int RunHost(const HostOptions& options, const HostEnvironment& environment, std::ostream& out, std::ostream& err);

}  // namespace rtshost
