// rtscache-host: the scan cache plug-in under a real on-access scan workload.
#include <iostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/text.h"
#include "rtscache_host/host_options.h"
#include "rtscache_host/host_session.h"

#ifndef RTS_DEFAULT_PLUGIN_PATH
#error "RTS_DEFAULT_PLUGIN_PATH names the plug-in library built with this program"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  rtshost::HostOptions options;
  std::string error;
  if (!rtshost::ParseHostOptions(args, &options, &error)) {
    std::cerr << "rtscache-host: " << error << "\n" << rtshost::HostUsage();
    return rtshost::kExitUsage;
  }
  if (options.help) {
    std::cout << rtshost::HostUsage();
    return rtshost::kExitOk;
  }
  rtshost::HostEnvironment environment;
  environment.defaultPlugin = platform::Utf8ToUtf16(RTS_DEFAULT_PLUGIN_PATH);
  environment.stdoutIsTerminal = platform::StdoutIsTerminal();
  return rtshost::RunHost(options, environment, std::cout, std::cerr);
}
