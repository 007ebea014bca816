// rtscache-onaccess: the scan cache plug-in deciding, on every open of a file beneath
// the folders given, whether the file is scanned first.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/service.h"
#include "platform/stop_signals.h"
#include "platform/text.h"
#include "rtscache_host/host_session.h"
#include "rtscache_host/host_startup.h"
#include "rtscache_onaccess/onaccess_options.h"
#include "rtscache_onaccess/onaccess_service.h"
#include "rtscache_onaccess/onaccess_session.h"
#include "rtscache_onaccess/onaccess_state.h"

#ifndef RTS_PLUGIN_FILE_NAME
#error "RTS_PLUGIN_FILE_NAME names the plug-in library built with this program"
#endif
#ifndef RTS_PLUGIN_RELATIVE_DIR
#error "RTS_PLUGIN_RELATIVE_DIR is the plug-in's folder relative to this program's"
#endif

int main(int argc, char** argv) {
  // SIGINT and SIGTERM are noted (a second one ends the process, and with it the
  // fanotify group, which lets every waiting open through).
  platform::StopSignals signals;
  std::vector<std::string> args(argv + 1, argv + argc);
  rtsonaccess::OnAccessOptions options;
  std::string error;
  if (!rtsonaccess::ParseOnAccessOptions(args, &options, &error)) {
    std::cerr << "rtscache-onaccess: " << error << "\n" << rtsonaccess::OnAccessUsage();
    return rtsonaccess::kExitUsage;
  }
  if (options.host.help) {
    std::cout << rtsonaccess::OnAccessUsage();
    return rtsonaccess::kExitOk;
  }
  if (options.status) return rtsonaccess::PrintStatus(options.host.work, rtsonaccess::UnixNow(), std::cout, std::cerr);
  rtsonaccess::OnAccessEnvironment environment;
  environment.defaultPlugin =
      rtshost::PluginBesideProgram(platform::CurrentProgram(), RTS_PLUGIN_RELATIVE_DIR, RTS_PLUGIN_FILE_NAME);
  environment.signatures =
      rtshost::PluginBesideProgram(platform::CurrentProgram(), RTS_SIGNATURES_RELATIVE_DIR, "signatures");
  if (options.host.version) {
    rtshost::HostEnvironment versionEnvironment;
    versionEnvironment.defaultPlugin = environment.defaultPlugin;
    return rtshost::PrintVersions(options.host, versionEnvironment, std::cout, std::cerr, "rtscache-onaccess");
  }
  // Under systemd: the notification socket and the watchdog it asks for.
  environment.serviceManager = platform::ServiceManagerFromEnvironment();
  environment.stdoutIsTerminal = platform::StdoutIsTerminal();
  environment.waitForStop = [](int timeoutMs) {
    constexpr int kLookMs = 20;
    for (int waited = 0; waited < timeoutMs; waited += kLookMs) {
      if (platform::StopSignals::Received() != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
    }
    return platform::StopSignals::Received() != 0;
  };
  return rtsonaccess::RunOnAccess(options, environment, std::cout, std::cerr);
}
