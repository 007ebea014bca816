// The options rtscache-host shares with the hosts built on it (folders, plug-in, logging,
// the cache file's lock, the progress line), for their CLI11 command lines.
#pragma once

#include <CLI/CLI.hpp>

#include "rtscache_host/host_options.h"

namespace rtshost {

// -w/--work, --install, --settings, --patterns, --dump-folder, --plugin, --log-level,
// --log-file, --no-progress and --wait-lock, bound to *options.
void AddCommonHostOptions(CLI::App& app, HostOptions* options);

}  // namespace rtshost
