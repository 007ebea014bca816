// rtscache-host: the scan cache plug-in under a real on-access scan workload.
#include <iostream>
#include <string>
#include <vector>

#include "base/dynlib.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/text.h"
#include "rtscache_host/host_options.h"
#include "rtscache_host/host_session.h"
#include "rtscache_host/host_startup.h"

#ifndef RTS_PLUGIN_FILE_NAME
#error "RTS_PLUGIN_FILE_NAME names the plug-in library built with this program"
#endif

namespace {

// The plug-in where an installation puts it, relative to this program's folder: the
// build tree has the same layout, so a built, installed or moved copy finds its own.
// Windows: the DLL beside the program, never one of the current folder.
std::u16string DefaultPlugin() {
#ifdef RTS_PLUGIN_RELATIVE_DIR
  return rtshost::PluginBesideProgram(platform::CurrentProgram(), RTS_PLUGIN_RELATIVE_DIR, RTS_PLUGIN_FILE_NAME);
#else
  return rtshost::PluginBesideProgram(platform::CurrentProgram(), "", RTS_PLUGIN_FILE_NAME);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Libraries this process loads come from its own folder and the system's only.
  base::RestrictLibrarySearch();
  std::vector<std::string> args(argv + 1, argv + argc);
  rtshost::HostOptions options;
  std::string error;
  if (!rtshost::ParseHostOptions(args, &options, &error)) {
    std::cerr << "rtscache-host: " << error << "\nrtscache-host --help lists the options.\n";
    return rtshost::kExitUsage;
  }
  if (options.help) {
    std::cout << rtshost::HostUsage();
    return rtshost::kExitOk;
  }
  rtshost::HostEnvironment environment;
  environment.defaultPlugin = DefaultPlugin();
#ifdef RTS_SIGNATURES_RELATIVE_DIR
  environment.signatures =
      rtshost::PluginBesideProgram(platform::CurrentProgram(), RTS_SIGNATURES_RELATIVE_DIR, "signatures");
#endif
  if (options.version) return rtshost::PrintVersions(options, environment, std::cout, std::cerr);
  environment.stdoutIsTerminal = platform::StdoutIsTerminal();
  return rtshost::RunHost(options, environment, std::cout, std::cerr);
}
