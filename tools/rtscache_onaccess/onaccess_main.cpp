// rtscache-onaccess: the scan cache plug-in deciding, on every open of a file beneath
// the folders given, whether the file is scanned first.
#include <iostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/daemon_signals.h"
#include "platform/process.h"
#include "platform/service.h"
#include "platform/text.h"
#include "rtscache_host/host_session.h"
#include "rtscache_host/host_startup.h"
#include "rtscache_onaccess/control_client.h"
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
  // The client: a program of its own, which Ctrl-C ends as any other.
  if (argc >= 2 && std::string(argv[1]) == "ctl") {
    return rtsonaccess::RunControlClient(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  }
  // Before any thread starts, so that every thread inherits the mask: the signals reach
  // the main loop alone, through a signalfd.
  platform::DaemonSignals signals;
  if (!signals.Opened().IsOk()) {
    std::cerr << "rtscache-onaccess: cannot take the signals: " << platform::Utf16ToUtf8(signals.Opened().Text())
              << "\n";
    return rtsonaccess::kExitNotSupported;
  }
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
  environment.stderrIsJournal = platform::StandardErrorIsJournal();
  environment.waitForSignal = [&signals](int timeoutMs) {
    platform::TakenSignal taken;
    // A failed wait (it does not fail once open) is a short pause: the loop looks again.
    if (!signals.Wait(timeoutMs, &taken).IsOk()) taken = platform::TakenSignal();
    return taken;
  };
  environment.wake = [&signals] { signals.Wake(); };
  return rtsonaccess::RunOnAccess(options, environment, std::cout, std::cerr);
}
