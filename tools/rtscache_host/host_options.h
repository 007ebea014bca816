// The command line of rtscache-host.
#pragma once

#include <string>
#include <vector>

#include "rtscache_host/engine_options.h"

namespace rtshost {

// Exit codes, for scripts.
enum ExitCode : int {
  kExitOk = 0,               // the run completed; nothing was skipped
  kExitSkipped = 1,          // the run completed; folders or files could not be read or wholly judged
  kExitUsage = 2,            // bad command line
  kExitSettings = 3,         // the settings file is missing (when named), unreadable or malformed
  kExitPlugin = 4,           // the plug-in library is missing, not loadable or lacks an export
  kExitPluginStart = 5,      // the plug-in did not start (no service object)
  kExitWorkFolder = 6,       // the working folder (or one beneath it) cannot be made or written
  kExitUntrustedFolder = 7,  // a folder of the cache's may be written or replaced by others
  kExitLocked = 8,           // another host holds the cache file's lock (see --wait-lock)
  kExitNotSaved = 9,         // the run completed, but the cache file was not saved
  kExitOutputClosed = 10,    // standard output was closed (a pipe whose reader ended): the run ended early
  kExitFound = 11,           // the run completed; the engine found a signature in a file (listed)
  kExitNotDelivered = 12,    // the run completed, but an action between passes could not be delivered
  // A stop request ends the run with 128 + the signal: 130 for SIGINT, 143 for SIGTERM.
};

// The tree scanned when no folder is given: one every installation has.
#ifdef _WIN32
constexpr char16_t kDefaultRoot[] = u"C:\\Windows\\System32";
#else
constexpr char16_t kDefaultRoot[] = u"/usr/share";
#endif

// What the host delivers between two passes, in command-line order.
enum class HostAction { kPatternUpdate, kRollback, kPurge, kCrcDifference, kDump };

struct BetweenPasses {
  HostAction action;
  std::u16string file;  // kCrcDifference: the file whose content CRC changed
};

struct HostOptions {
  std::vector<std::u16string> roots;  // none: the default tree
  unsigned threads = 0;               // 0: one per CPU the process may use
  unsigned passes = 1;
  std::u16string plugin;  // empty: the built plug-in
  std::u16string work = u"rtscache-work";
  // Empty: beneath the working folder (install/, settings.ini, patterns/, dump/).
  std::u16string install;
  std::u16string settings;
  std::u16string patterns;
  std::u16string dumpFolder;
  std::vector<BetweenPasses> between;
  std::u16string logFile;  // empty: WORK/plugin.log
  std::string logLevels;   // TARN_LOG_LEVEL syntax; empty leaves the environment's
  bool waitLock = false;   // wait for another host's lock instead of exiting
  bool progress = true;
  bool tableStats = false;  // --stats: the full statistics dump after the save
  bool help = false;
  bool version = false;
  bool json = false;  // the summary as one JSON object on stdout; the rest on stderr
  EngineOptions engine;
};

// Fills *options from the arguments after the program name; false with *error for a
// bad command line. Actions between passes without --passes make two passes.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error);

std::string HostUsage();

}  // namespace rtshost
