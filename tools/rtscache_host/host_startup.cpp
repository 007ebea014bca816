/*
 * Prepares a run and carries the plug-in through its life, from load to unload. PrepareRun settles
 * folders, lock, settings and inputs before the plug-in is loaded; StartedPlugin then loads the
 * library, gives it a log, settings and services, and starts it. Two flags steer the shutdown:
 * m_running says that there is something to unload, m_stopNotified that the stop notification has
 * gone out. With them NotifyStop, Unload, Stop and the destructor can follow one another without
 * sending it twice.
 */
#include "rtscache_host/host_startup.h"

#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/file_walk.h"
#include "platform/text.h"
#include "rtscache/rtscache_results.h"
#include "rtscache_host/host_actions.h"
#include "rtscache_host/pattern_folder.h"
#include "rtscache_host/plugin_calls.h"
#include "rtscache_host/report_text.h"
#include "tarnref/config_service.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/install.h"
#include "tarnref/log.h"

namespace rtshost {

namespace {

// For messages: a name (or any text) shown visibly, so it forges no line (platform/text.h).
std::string Utf8(const std::u16string& text) { return platform::ShownNameUtf8(text); }

// The settings file, written with the defaults when it is the default one and missing.
int LoadSettings(const HostLayout& layout, const char* program, HostSettings* settings, std::ostream& err) {
  std::string text;
  const std::string name = Utf8(layout.settings);
  if (!platform::PathExists(layout.settings)) {
    // A file the operator named is not created when missing: a mistyped path would otherwise run
    // on the defaults unnoticed.
    if (layout.settingsGiven) {
      err << program << ": the settings file " << name << " does not exist\n";
      return kExitSettings;
    }
    const platform::Status written = WriteText(layout.settings, DefaultSettingsText());
    if (!written.IsOk()) {
      err << program << ": cannot write the settings file " << name << ": " << Utf8(written.Reason()) << "\n";
      return kExitWorkFolder;
    }
    // *settings is not touched on this path. It holds the right values because the caller passes a
    // default-constructed HostSettings, the same source the written text comes from.
    return kExitOk;
  }
  // A settings file the operator names may be a link on purpose; the default is ours.
  const platform::FinalLink link = layout.settingsGiven ? platform::FinalLink::kFollow : platform::FinalLink::kRefuse;
  const platform::Status read = ReadText(layout.settings, &text, link);
  if (!read.IsOk()) {
    err << program << ": cannot read the settings file " << name << ": " << Utf8(read.Reason()) << "\n";
    return kExitSettings;
  }
  std::string error;
  // The error already begins with the file's name and line, so the program's name alone goes in
  // front.
  if (!ParseSettings(text, name, settings, &error)) {
    err << program << ": " << error << "\n";
    return kExitSettings;
  }
  if (const std::string warning = BucketDepthWarning(*settings); !warning.empty()) {
    err << program << ": " << name << ": " << warning << "\n";
  }
  return kExitOk;
}

}  // namespace

// Joins the program's own folder, the optional relative folder and the file name:
// '/opt/x/bin/host' with '../lib' and 'p.so' gives '/opt/x/bin/../lib/p.so'. A program name
// without a folder gives an empty path. Whether the file exists is not checked.
std::u16string PluginBesideProgram(const std::string& programFile, const char* relativeDir, const char* fileName) {
#if defined(_WIN32)
  const size_t slash = programFile.find_last_of("\\/");
#else
  const size_t slash = programFile.find_last_of('/');  // '\\' is a character of a name
#endif
  if (slash == std::string::npos) return std::u16string();
  std::string path = programFile.substr(0, slash + 1);
  if (relativeDir != nullptr && relativeDir[0] != '\0') path += std::string(relativeDir) + "/";
  return platform::BytesToUtf16Lossless(path + fileName);
}

// Gives -1 for a path that cannot be examined or is no regular file, which keeps a missing file
// apart from an empty one, whose size is 0.
int64_t FileSize(const std::u16string& path) {
  platform::FileInfo info;
  if (!platform::GetFileInfo(path, &info) || info.kind != platform::EntryKind::kFile) return -1;
  return static_cast<int64_t>(info.size);
}

// Hands over the bytes as they are, without any decoding. On failure *text keeps its old content.
platform::Status ReadText(const std::u16string& path, std::string* text, platform::FinalLink link) {
  platform::FileBytes bytes;
  platform::Status read = platform::ReadWholeFile(path, &bytes, link);
  if (read.IsOk()) text->assign(reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
  return read;
}

// Does not wait for the disk, so a power loss may cost the text. That suits content that can be
// made again, such as the default settings.
platform::Status WriteText(const std::u16string& path, const std::string& text) {
  platform::FileWriteOptions options;
  options.flushToDisk = false;
  return platform::WriteWholeFile(path, text.data(), text.size(), options);
}

// The steps run from the folders to the inputs, and the first failure returns its exit code. The
// lock belongs to the caller's object, so it stays held after the return.
int PrepareRun(const HostOptions& options, const char* program, HostLayout* layout, HostSettings* settings,
               std::vector<std::u16string>* roots, CacheFileLock* lock, std::ostream& out, std::ostream& err) {
  std::string error;
  if (!PrepareLayout(options, layout, &error)) {
    err << program << ": " << error << "\n";
    return kExitWorkFolder;
  }
  // Before anything is written: folders only we can write, and the one writer's lock.
  const int trusted = CheckLayoutTrust(*layout, err);
  if (trusted != kExitOk) return trusted;
  const int locked = lock->Take(*layout, options.waitLock, out, err);
  if (locked != kExitOk) return locked;
  // Must stay after the lock is taken: before that, a temporary file could belong to another run
  // that is still writing it.
  RemoveAbandonedTemporaries(*layout, program, err);
  const int settingsResult = LoadSettings(*layout, program, settings, err);
  if (settingsResult != kExitOk) return settingsResult;
  PatternFolder patterns(layout->patterns);
  if (!patterns.Prepare(&error)) {
    err << program << ": " << error << "\n";
    return kExitWorkFolder;
  }
  *roots = options.roots;
  if (roots->empty()) roots->push_back(kDefaultRoot);
  // Every root and every file an action reads must be there before the first scan: a
  // typing error is told at once, not after a full run.
  for (std::u16string& root : *roots) {
    // The root is replaced by its absolute form only on success, so the message shows it as it was
    // typed.
    std::u16string absolute;
    const platform::Status found = platform::AbsolutePath(root, &absolute);
    if (!found.IsOk()) {
      err << program << ": cannot scan " << Utf8(root) << ": " << Utf8(found.Reason()) << "\n";
      return kExitUsage;
    }
    root = absolute;
  }
  // A CRC-difference file is read now as it is between passes (through a link; a
  // folder, FIFO or device refused at once): one that cannot be read is told before
  // the first scan.
  for (const BetweenPasses& action : options.between) {
    if (action.action != HostAction::kCrcDifference) continue;
    // The key is dropped after the check; here it matters only that the file yields one.
    uint8_t key[RTS_CRC_KEY_BYTES + 2];
    if (!CrcDifferenceKey(action.file, key, &error)) {
      err << program << ": --crc-diff " << Utf8(action.file) << ": " << error << "\n";
      return kExitUsage;
    }
  }
  return kExitOk;
}

// Adds to both counters without resetting them, so the caller must set them first. A negative
// answer from the plug-in counts as failed and the loop goes on: three entries with one refused
// add 2 and 1.
void ReplayCrcEntries(const ChangeIndex& index, const CacheService& cache, uint64_t* replayed, uint64_t* failed) {
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  index.ForEachCrc([&](uint32_t pathHash, const CrcEntries& crc) {
    node.uiPathHash = pathHash;
    node.uiNumCrcEntries = crc.count;
    // One node serves all entries and is zeroed just once, so bytes of an earlier, longer entry
    // may remain behind the copied ones; uiNumCrcEntries marks how many are valid. The count must
    // not exceed what node.CrcEntries can hold.
    std::memcpy(node.CrcEntries, crc.entries, crc.count * size_t{RTS_CRC_KEY_BYTES});
    ++(cache.Call(kFnAddCrcEntries, &node, nullptr) >= 0 ? *replayed : *failed);
  });
}

// The reference host's process-wide settings for the length of a run.
class StartedPlugin::ProcessSettings {
 public:
  // Without --log-level or TARN_LOG_LEVEL, warnings and errors (levels 3 to 5) are
  // written: a refused cache file or a failed save is never silent.
  ProcessSettings(const std::u16string& install, const std::string& logLevels) {
    // The option wins over the variable. With no option and a variable that is set, levels stays
    // empty and SetLogLevels is not called, so the variable's choice is not overridden; an empty
    // variable counts as unset and gives '3'.
    tarnref::SetInstalledFolder(install);
    const char* environment = std::getenv("TARN_LOG_LEVEL");
    const std::string levels =
        !logLevels.empty() ? logLevels : (environment == nullptr || *environment == 0 ? "3" : std::string());
    m_levels = !levels.empty();
    if (m_levels) tarnref::SetLogLevels(levels);
  }
  // Clears the settings instead of restoring earlier ones, so two objects must not overlap: the
  // first to go would take the other's settings with it.
  ~ProcessSettings() {
    tarnref::SetInstalledFolder(std::nullopt);
    if (m_levels) tarnref::ClearLogLevels();
  }
  ProcessSettings(const ProcessSettings&) = delete;
  ProcessSettings& operator=(const ProcessSettings&) = delete;

 private:
  // True when the constructor set log levels, so that the destructor clears only what was set
  // here.
  bool m_levels = false;
};

StartedPlugin::StartedPlugin() : m_organizer(std::make_unique<tarnref::Organizer>()) {}

// Covers a caller that leaves early. After a failed Start or a finished Unload, m_running is false
// and nothing happens.
StartedPlugin::~StartedPlugin() { Stop(); }

// A failure undoes the steps taken so far and leaves m_running false, so the destructor does not
// shut down a plug-in that never started. The log, the process settings and the services must be
// in place before Initialize, which receives the organizer's table.
int StartedPlugin::Start(const std::u16string& pluginPath, const HostLayout& layout, const HostSettings& settings,
                         const std::string& logLevels, const char* program, CacheFileStart* cacheStart,
                         std::ostream& err) {
  std::string error;
  if (!m_library.Load(pluginPath, &error)) {
    err << program << ": " << error << "\n";
    return kExitPlugin;
  }
  const tarnref::PluginExports& plugin = m_library.Exports();
  if (m_logSink) {
    m_log.OpenSink(m_logSink);
  } else if (const platform::Status opened = m_log.Open(layout.logFile); !opened.IsOk()) {
    err << program << ": cannot open the log file " << Utf8(layout.logFile) << ": " << Utf8(opened.Reason()) << "\n";
    m_library.Unload();
    return kExitWorkFolder;
  }
  m_processSettings = std::make_unique<ProcessSettings>(layout.install, logLevels);
  ApplySettings(settings, *tarnref::AddConfigService(*m_organizer));
  tarnref::AddCoreScanManager(*m_organizer)->SetPatternFolder(layout.patterns);

  // Start-up as the host platform does it: the organizer table, then the service
  // object, then notification 4106 arms the events.
  CacheFileWatch cacheWatch(layout.cacheFile);
  // The cache watch spans Initialize and PostInitialize, so both calls must come before its
  // Finish. An already initialized plug-in is carried on with like a fresh one.
  const int32_t initialized = plugin.Initialize(m_organizer->Table());
  if (initialized == RTS_OK || initialized == RTS_OK_ALREADY_INITIALIZED) plugin.PostInitialize();
  *cacheStart = cacheWatch.Finish();
  // A refused cache file is told but does not stop the run.
  if (cacheStart->refused || !cacheStart->other.empty()) {
    err << program << ": the cache file " << Utf8(layout.cacheFile) << (cacheStart->refused ? " " : ": ")
        << CacheFileStartText(*cacheStart) << "\n";
  }
  m_cache = CacheService{plugin.CallFunc, plugin.QueryInterface(RTS_INTERFACE_ID)};
  // The service object decides whether the start worked; the code from Initialize only goes into
  // the message. Both uninitialize calls are made even if Initialize failed.
  if (m_cache.iface == nullptr) {
    err << program << ": the plug-in did not start (Plugin_Interface_Initialize -> " << Hex(initialized)
        << ", no service object after start-up); --log-level 3 writes why to " << Utf8(layout.logFile) << "\n";
    plugin.PreUninitialize();
    plugin.Uninitialize();
    m_library.Unload();
    m_processSettings.reset();
    return kExitPluginStart;
  }
  m_organizer->AttachPlugin(plugin.CallFunc, m_cache.iface);
  plugin.OnNotify(kNotifyStarted, 0, nullptr);
  m_cache.Call(kFnSetDumpFolder, const_cast<char16_t*>(layout.dump.c_str()), nullptr);
  // Set last, once the start is complete: from here on the shutdown methods have work to do.
  m_running = true;
  return kExitOk;
}

// Sends the stop notification but keeps the plug-in loaded, so that statistics can still be read
// before Unload. A save is recognized from outside, by the cache file: *saved is true if a regular
// file is there now and either none was there before or its token has changed. An unchanged token
// means false, whatever the plug-in returned.
int32_t StartedPlugin::NotifyStop(const HostLayout& layout, bool* saved) {
  *saved = false;
  if (!m_running || m_stopNotified) return 0;
  m_stopNotified = true;
  platform::FileInfo before;
  platform::FileToken beforeToken;
  const bool hadFile = platform::GetFileInfo(layout.cacheFile, &before, &beforeToken).IsOk();
  const int32_t stopped = m_library.Exports().OnNotify(kNotifyStop, 0, nullptr);
  platform::FileInfo after;
  platform::FileToken afterToken;
  *saved = platform::GetFileInfo(layout.cacheFile, &after, &afterToken) && after.kind == platform::EntryKind::kFile &&
           (!hadFile || afterToken != beforeToken);
  return stopped;
}

// Sends the stop notification itself if nobody has, and drops its result; Stop is the way to get
// it. A second call does nothing.
void StartedPlugin::Unload() {
  if (!m_running) return;
  m_running = false;
  const tarnref::PluginExports& plugin = m_library.Exports();
  if (!m_stopNotified) plugin.OnNotify(kNotifyStop, 0, nullptr);
  plugin.PreUninitialize();
  plugin.Uninitialize();
  // The organizer was given the library's CallFunc, so it must let go before the library is
  // unloaded. The process settings go last and still apply while the plug-in shuts down.
  m_organizer->DetachPlugin();
  m_library.Unload();
  m_processSettings.reset();
}

// Returns the plug-in's answer only when the notification is sent here. After NotifyStop it gives
// 0 and still unloads.
int32_t StartedPlugin::Stop() {
  if (!m_running) return 0;
  int32_t stopped = 0;
  if (!m_stopNotified) {
    m_stopNotified = true;
    stopped = m_library.Exports().OnNotify(kNotifyStop, 0, nullptr);
  }
  Unload();
  return stopped;
}

}  // namespace rtshost
