// The command line of rtscache-onaccess.
#pragma once

#include <string>
#include <vector>

#include "platform/access_events.h"
#include "rtscache_host/host_options.h"

namespace rtsonaccess {

// Exit codes, for scripts. 2 to 9 mean what they mean for rtscache-host; the on-access
// host's own start at 20.
enum ExitCode : int {
  kExitOk = rtshost::kExitOk,  // stopped on request (SIGINT, SIGTERM or --seconds), the cache file saved
  kExitUsage = rtshost::kExitUsage,
  kExitSettings = rtshost::kExitSettings,
  kExitPlugin = rtshost::kExitPlugin,
  kExitPluginStart = rtshost::kExitPluginStart,
  kExitWorkFolder = rtshost::kExitWorkFolder,
  kExitUntrustedFolder = rtshost::kExitUntrustedFolder,
  kExitLocked = rtshost::kExitLocked,
  kExitNotSaved = rtshost::kExitNotSaved,  // stopped, but the cache file was not saved
  kExitOutputClosed = rtshost::kExitOutputClosed,
  kExitNotPermitted = 20,  // no right to listen for file access (needs CAP_SYS_ADMIN)
  kExitNotSupported = 21,  // the kernel offers no file-access permission events
  kExitWatch = 22,         // a folder cannot be watched (missing, or its file system refuses)
  kExitEvents = 23,        // reading the events failed while running; every open waiting was let through
  kExitNoState = 24,       // --status: no state file of a running host (none, stale, unreadable)
};

struct OnAccessOptions {
  // The folders, the working folder, the plug-in, the settings, the log, --json and
  // --version, as rtscache-host takes them; threads are the scanning workers.
  rtshost::HostOptions host;
  platform::MarkScope scope = platform::MarkScope::kMount;
  unsigned queueLimit = 1024;  // opens waiting for a worker before the default answer
  unsigned deadlineMs = 5000;  // the default answer comes at 80% of it
  bool failClosed = false;     // the default answer refuses the open
  unsigned seconds = 0;        // 0: until SIGINT or SIGTERM
  std::u16string readyFile;    // created once every folder is watched
  unsigned ignoreMarks = 0;    // files whose later opens skip the host after "no scan"; 0: none
  unsigned stateSeconds = 2;   // the state file is rewritten this often
  unsigned saveMinutes = 5;    // the cache file saved this often while records change; 0: at stop only
  bool status = false;         // print the running host's state file instead of running
  std::string logTarget;       // "journal" or "console"; empty: the journal when standard error is its stream
};

// Fills *options from the arguments after the program name; false with *error.
bool ParseOnAccessOptions(const std::vector<std::string>& args, OnAccessOptions* options, std::string* error);

std::string OnAccessUsage();

}  // namespace rtsonaccess
