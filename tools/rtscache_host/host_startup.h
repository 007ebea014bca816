// What every host built on this library does around its work: the working folder, the
// settings file and the pattern folder made ready; the plug-in loaded and started as
// the host platform starts it (organizer table, service object, notification 4106,
// dump folder); and stopped again (the stop notification saves the cache file).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "loader/plugin_library.h"
#include "platform/file_io.h"
#include "rtscache_host/cache_file_start.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/host_guard.h"
#include "rtscache_host/host_layout.h"
#include "rtscache_host/host_log.h"
#include "rtscache_host/host_options.h"
#include "rtscache_host/host_settings.h"
#include "rtscache_host/scan_pass.h"
#include "tarnref/organizer.h"

namespace rtshost {

// The plug-in where an installation puts it: relativeDir (none: the program's own
// folder) from the folder of the program file, then fileName. The build tree has the
// same layout, so a built, installed or moved copy finds its own. Empty when the program
// file has no folder: never a name that the current folder would complete.
std::u16string PluginBesideProgram(const std::string& programFile, const char* relativeDir, const char* fileName);

// The file's size in bytes; -1 when it is not a regular file or does not exist.
int64_t FileSize(const std::u16string& path);
platform::Status ReadText(const std::u16string& path, std::string* text,
                          platform::FinalLink link = platform::FinalLink::kRefuse);
platform::Status WriteText(const std::u16string& path, const std::string& text);

// The layout made and its folders checked, the cache file's lock taken (held by *lock
// until the plug-in's last save), the settings read (the default file written when
// missing), the pattern folder prepared and the roots made absolute. Messages start
// with program. Returns an ExitCode.
int PrepareRun(const HostOptions& options, const char* program, HostLayout* layout, HostSettings* settings,
               std::vector<std::u16string>* roots, CacheFileLock* lock, std::ostream& out, std::ostream& err);

// Hands the change index's CRC entries to the plug-in (function 6), whose CRC index
// starts empty, so that a CRC difference after a restart purges what it purged before.
void ReplayCrcEntries(const ChangeIndex& index, const CacheService& cache, uint64_t* replayed, uint64_t* failed);

// The loaded and started plug-in with the organizer that serves it.
class StartedPlugin {
 public:
  StartedPlugin();
  ~StartedPlugin();  // stops it when Stop was not called
  StartedPlugin(const StartedPlugin&) = delete;
  StartedPlugin& operator=(const StartedPlugin&) = delete;

  // Loads the plug-in at pluginPath, sends the reference host's records to the layout's
  // log file, gives the configuration service the settings and starts the plug-in.
  // Returns an ExitCode; messages start with program.
  // *cacheStart tells what became of the cache file at start (a refused one is kept
  // aside, and said on err).
  int Start(const std::u16string& pluginPath, const HostLayout& layout, const HostSettings& settings,
            const std::string& logLevels, const char* program, CacheFileStart* cacheStart, std::ostream& err);
  const tarnref::PluginExports& Plugin() const { return m_library.Exports(); }
  const CacheService& Cache() const { return m_cache; }
  tarnref::Organizer& Organizer() { return *m_organizer; }
  // Before Start: the reference host's records go to sink instead of the layout's log
  // file, on the thread that logged each.
  void SendLogTo(std::function<void(const tarnref::LogEntry&)> sink) { m_logSink = std::move(sink); }
  // The stop notification, which saves the cache file; returns its result. The
  // notification answers the same whatever the save did: *saved tells whether a new
  // file stands in the old one's place. Once; the service can still be called after.
  int32_t NotifyStop(const HostLayout& layout, bool* saved);
  // The plug-in uninitialized and unloaded (after the stop notification). Once.
  void Unload();
  // Both; returns the notification's result.
  int32_t Stop();

 private:
  class ProcessSettings;

  tarnref::PluginLibrary m_library;
  HostLog m_log;
  std::function<void(const tarnref::LogEntry&)> m_logSink;
  std::unique_ptr<ProcessSettings> m_processSettings;
  std::unique_ptr<tarnref::Organizer> m_organizer;
  CacheService m_cache;
  bool m_running = false;
  bool m_stopNotified = false;
};

}  // namespace rtshost
