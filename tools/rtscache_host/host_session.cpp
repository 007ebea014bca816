#include "rtscache_host/host_session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/result_codes.h"
#include "loader/plugin_library.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/file_walk.h"
#include "platform/last_error.h"
#include "platform/stop_signals.h"
#include "platform/text.h"
#include "rtscache/rtscache_version.h"
#include "rtscache_host/cache_file_start.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/host_actions.h"
#include "rtscache_host/host_guard.h"
#include "rtscache_host/host_layout.h"
#include "rtscache_host/host_log.h"
#include "rtscache_host/host_outcome.h"
#include "rtscache_host/host_settings.h"
#include "rtscache_host/host_summary.h"
#include "rtscache_host/pattern_folder.h"
#include "rtscache_host/plugin_calls.h"
#include "rtscache_host/scan_pass.h"
#include "tarnref/config_service.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/install.h"
#include "tarnref/log.h"
#include "tarnref/organizer.h"

namespace rtshost {

namespace {

// Fewer scans than this in a run measure too little: an earlier run's figures are used.
constexpr uint64_t kEnoughSamples = 20;

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

int64_t FileSize(const std::u16string& path) {
  platform::FileInfo info;
  if (!platform::GetFileInfo(path, &info) || info.kind != platform::EntryKind::kFile) return -1;
  return static_cast<int64_t>(info.size);
}

bool ReadText(const std::u16string& path, std::string* text,
              platform::FinalLink link = platform::FinalLink::kRefuse) {
  platform::FileBytes bytes;
  if (platform::ReadWholeFile(path, &bytes, link) != platform::FileReadStatus::kOk) return false;
  text->assign(reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
  return true;
}

bool WriteText(const std::u16string& path, const std::string& text) {
  platform::FileWriteOptions options;
  options.flushToDisk = false;
  return platform::WriteWholeFile(path, text.data(), text.size(), options) == platform::FileWriteStatus::kOk;
}

// The settings file, written with the defaults when it is the default one and missing.
int LoadSettings(const HostLayout& layout, HostSettings* settings, std::ostream& err) {
  std::string text;
  const std::string name = Utf8(layout.settings);
  if (!platform::PathExists(layout.settings)) {
    if (layout.settingsGiven) {
      err << "rtscache-host: the settings file " << name << " does not exist\n";
      return kExitSettings;
    }
    if (!WriteText(layout.settings, DefaultSettingsText())) {
      err << "rtscache-host: cannot write the settings file " << name << "\n";
      return kExitWorkFolder;
    }
    return kExitOk;
  }
  // A settings file the operator names may be a link on purpose; the default is ours.
  const platform::FinalLink link = layout.settingsGiven ? platform::FinalLink::kFollow : platform::FinalLink::kRefuse;
  if (!ReadText(layout.settings, &text, link)) {
    err << "rtscache-host: cannot read the settings file " << name << "\n";
    return kExitSettings;
  }
  std::string error;
  if (!ParseSettings(text, name, settings, &error)) {
    err << "rtscache-host: " << error << "\n";
    return kExitSettings;
  }
  return kExitOk;
}

// The reference host's process-wide settings for the length of a run.
class HostProcessSettings {
 public:
  // Without --log-level or TARN_LOG_LEVEL, warnings and errors (levels 3 to 5) are
  // written: a refused cache file or a failed save is never silent.
  HostProcessSettings(const std::u16string& install, const std::string& logLevels) {
    tarnref::SetInstalledFolder(install);
    const char* environment = std::getenv("TARN_LOG_LEVEL");
    const std::string levels =
        !logLevels.empty() ? logLevels : (environment == nullptr || *environment == 0 ? "3" : std::string());
    m_levels = !levels.empty();
    if (m_levels) tarnref::SetLogLevels(levels);
  }
  ~HostProcessSettings() {
    tarnref::SetInstalledFolder(std::nullopt);
    if (m_levels) tarnref::ClearLogLevels();
  }
  HostProcessSettings(const HostProcessSettings&) = delete;
  HostProcessSettings& operator=(const HostProcessSettings&) = delete;

 private:
  bool m_levels;
};

void ChooseCost(const HostLayout& layout, RunReport* report) {
  const ScanCostSamples& measured = report->total.cost;
  if (measured.Count() >= kEnoughSamples) {
    report->cost = measured.Fit();
    report->costSource = "measured this run";
    WriteText(layout.costFile, measured.Serialize());
    return;
  }
  std::string text;
  ScanCostSamples earlier;
  if (ReadText(layout.costFile, &text) && earlier.Parse(text) && earlier.Count() > 0) {
    report->cost = earlier.Fit();
    report->costSource = "measured by an earlier run";
  } else if (measured.Count() > 0) {
    report->cost = measured.Fit();
    report->costSource = "measured this run, few scans";
  }
}

// The final statistics: a dump (function 0) into the statistics folder, read back.
void ReadTableStats(const CacheService& cache, const HostLayout& layout, RunReport* report) {
  const std::u16string reportFile = JoinPath(layout.stats, u"AllCacheRecord.txt");
  const std::u16string stdoutFile = JoinPath(layout.stats, kDumpStdoutName);
  // One report in the folder: the one of this run.
  platform::DeleteFile(reportFile);
  platform::DeleteFile(stdoutFile);
  cache.Call(kFnSetDumpFolder, const_cast<char16_t*>(layout.stats.c_str()), nullptr);
  {
    // The dump also prints the CRC index's rows to standard output.
    platform::StdoutRedirect redirect;
    redirect.To(stdoutFile);
    cache.Call(kFnDump, nullptr, nullptr);
  }
  cache.Call(kFnSetDumpFolder, const_cast<char16_t*>(layout.dump.c_str()), nullptr);
  std::string text;
  if (!ReadText(reportFile, &text)) {
    report->tablesNote = "not known: the plug-in wrote no dump into " + Utf8(layout.stats);
  } else if (!ParseDumpReport(text, &report->tables)) {
    report->tablesNote = "not known: the dump in " + Utf8(reportFile) + " is incomplete";
  } else {
    report->tablesKnown = true;
  }
}

// Everything a run needs before the plug-in is loaded; an ExitCode.
int Prepare(const HostOptions& options, HostLayout* layout, HostSettings* settings, std::vector<std::u16string>* roots,
            CacheFileLock* lock, std::ostream& out, std::ostream& err) {
  std::string error;
  if (!PrepareLayout(options, layout, &error)) {
    err << "rtscache-host: " << error << "\n";
    return kExitWorkFolder;
  }
  // Before anything is written: folders only we can write, and the one writer's lock.
  const int trusted = CheckLayoutTrust(*layout, err);
  if (trusted != kExitOk) return trusted;
  const int locked = lock->Take(*layout, options.waitLock, out, err);
  if (locked != kExitOk) return locked;
  const int settingsResult = LoadSettings(*layout, settings, err);
  if (settingsResult != kExitOk) return settingsResult;
  PatternFolder patterns(layout->patterns);
  if (!patterns.Prepare(&error)) {
    err << "rtscache-host: " << error << "\n";
    return kExitWorkFolder;
  }
  *roots = options.roots;
  if (roots->empty()) roots->push_back(kDefaultRoot);
  // Every root and every file an action reads must be there before the first scan: a
  // typing error is told at once, not after a full run.
  for (std::u16string& root : *roots) {
    std::u16string absolute;
    if (!platform::AbsolutePath(root, &absolute)) {
      err << "rtscache-host: cannot scan " << Utf8(root) << ": " << Utf8(platform::ErrorText(platform::LastErrorCode()))
          << "\n";
      return kExitUsage;
    }
    root = absolute;
  }
  for (const BetweenPasses& action : options.between) {
    platform::FileInfo info;
    if (action.action == HostAction::kCrcDifference &&
        (!platform::GetFileInfo(action.file, &info) ||
         (info.kind == platform::EntryKind::kOther && !platform::PathExists(action.file)))) {
      err << "rtscache-host: --crc-diff " << Utf8(action.file) << ": "
          << Utf8(platform::ErrorText(platform::LastErrorCode())) << "\n";
      return kExitUsage;
    }
  }
  return kExitOk;
}

void PrintHeader(const tarnref::PluginExports& plugin, const std::u16string& pluginPath, const HostLayout& layout,
                 const PatternFolder& patterns, const std::vector<std::u16string>& roots, unsigned threads,
                 unsigned passes, const RunReport& report, std::ostream& out) {
  VersionInfo version{};
  plugin.GetModuleVersion(&version);
  std::u16string patternName;
  uint32_t patternVersion = 0;
  patterns.Current(&patternName, &patternVersion);
  out << "rtscache-host: plug-in " << Utf8(pluginPath) << " (module " << plugin.GetModuleID() << ", version "
      << version.uiMajor << "." << version.uiMinor << ".0." << version.uiBuild << ")\n";
  out << "  work folder " << Utf8(layout.work) << "\n";
  out << "  settings    " << Utf8(layout.settings) << "\n";
  out << "  log         " << Utf8(layout.logFile) << "\n";
  out << "  pattern     " << Utf8(JoinPath(layout.patterns, patternName)) << "\n";
  out << "  cache file  " << report.cacheFile << " (" << CacheFileStartText(report.cacheStart) << ")\n";
  out << "  scanning    ";
  for (size_t i = 0; i < roots.size(); ++i) out << (i == 0 ? "" : ", ") << Utf8(roots[i]);
  out << " with " << threads << (threads == 1 ? " thread, " : " threads, ") << passes
      << (passes == 1 ? " pass\n" : " passes\n");
  out.flush();
}

// The change index at start, and the CRC entries it holds handed back to the plug-in,
// whose CRC index starts empty: a CRC difference after a restart purges what it would
// have purged before.
void LoadChangeIndex(const HostLayout& layout, const CacheService& cache, ChangeIndex& index, RunReport* report,
                     std::ostream& err) {
  index.Load(layout.changeIndex, &report->indexProblem);
  if (!report->indexProblem.empty()) {
    err << "rtscache-host: " << report->indexProblem << "; every file is scanned as new\n";
  }
  report->indexEntriesBefore = index.Size();
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  index.ForEachCrc([&](uint32_t pathHash, const CrcEntries& crc) {
    node.uiPathHash = pathHash;
    node.uiNumCrcEntries = crc.count;
    std::memcpy(node.CrcEntries, crc.entries, crc.count * size_t{kRtsCrcKeyBytes});
    ++(cache.Call(kFnAddCrcEntries, &node, nullptr) >= 0 ? report->crcReplayed : report->crcReplayFailed);
  });
}

// The passes, with the requested actions between them.
void RunPasses(const HostOptions& options, const HostEnvironment& environment, const CacheService& cache,
               ChangeIndex& index, unsigned threads, const std::vector<std::u16string>& roots,
               tarnref::Organizer& organizer, PatternFolder& patterns, const HostLayout& layout, RunReport* report,
               std::ostream& out, std::ostream& err) {
  ScanPass pass(cache, index, threads);
  pass.SetAfterScanForTest(environment.afterScanForTest);
  const bool showProgress = options.progress && environment.stdoutIsTerminal;
  for (unsigned number = 1; number <= options.passes; ++number) {
    std::function<void(const PassProgress&)> progress;
    if (showProgress) {
      progress = [&out, number](const PassProgress& now) { out << ProgressLine(number, now) << std::flush; };
    }
    PassStats stats = pass.Run(roots, progress);
    if (showProgress) out << "\r" << std::string(72, ' ') << "\r";
    PrintPass(out, number, stats);
    for (const std::string& problem : stats.problems) err << "rtscache-host: " << problem << "\n";
    if (stats.problemCount > stats.problems.size()) {
      err << "rtscache-host: ... and " << stats.problemCount - stats.problems.size() << " more\n";
    }
    report->total.Merge(stats);
    report->passes.push_back(std::move(stats));
    // A stop request, or an output nobody reads any more: no further pass.
    if (number == options.passes || platform::StopSignals::Received() != 0 || !out.good()) break;
    for (const BetweenPasses& action : options.between) {
      out << "  " << DeliverAction(action, organizer, patterns, layout.dump) << "\n" << std::flush;
    }
  }
}

}  // namespace

int PrintVersions(const HostOptions& options, const HostEnvironment& environment, std::ostream& out,
                  std::ostream& err) {
  out << "rtscache-host " << RTS_VERSION_STRING << "\n";
  const std::u16string pluginPath = options.plugin.empty() ? environment.defaultPlugin : options.plugin;
  tarnref::PluginLibrary library;
  std::string error;
  if (!library.Load(pluginPath, &error)) {
    err << "rtscache-host: " << error << "\n";
    return kExitPlugin;
  }
  VersionInfo version{};
  library.Exports().GetModuleVersion(&version);
  out << "plug-in " << Utf8(pluginPath) << ": module " << library.Exports().GetModuleID() << ", version "
      << version.uiMajor << "." << version.uiMinor << ".0." << version.uiBuild << "\n";
  return kExitOk;
}

int RunHost(const HostOptions& options, const HostEnvironment& environment, std::ostream& out, std::ostream& err) {
  // Ctrl-C and SIGTERM end the run after the files in hand, with the cache file saved.
  platform::StopSignals stopSignals;
  HostLayout layout;
  HostSettings settings;
  std::vector<std::u16string> roots;
  CacheFileLock lock;  // held until the plug-in's last save is done
  const int prepared = Prepare(options, &layout, &settings, &roots, &lock, out, err);
  if (prepared != kExitOk) return prepared;

  const std::u16string pluginPath = options.plugin.empty() ? environment.defaultPlugin : options.plugin;
  tarnref::PluginLibrary library;
  std::string error;
  if (!library.Load(pluginPath, &error)) {
    err << "rtscache-host: " << error << "\n";
    return kExitPlugin;
  }
  const tarnref::PluginExports& plugin = library.Exports();
  HostLog log;
  if (!log.Open(layout.logFile)) {
    err << "rtscache-host: cannot open the log file " << Utf8(layout.logFile) << "\n";
    return kExitWorkFolder;
  }
  HostProcessSettings processSettings(layout.install, options.logLevels);
  tarnref::Organizer organizer;
  ApplySettings(settings, *tarnref::AddConfigService(organizer));
  tarnref::AddCoreScanManager(organizer)->SetPatternFolder(layout.patterns);
  PatternFolder patterns(layout.patterns);

  // Start-up as the host platform does it: the organizer table, then the service
  // object, then notification 4106 arms the events.
  RunReport report;
  report.cacheFile = Utf8(layout.cacheFile);
  report.cacheFileBefore = FileSize(layout.cacheFile);
  CacheFileWatch cacheWatch(layout.cacheFile);
  const int32_t initialized = plugin.Initialize(organizer.Table());
  if (initialized == rts::kOk || initialized == rts::kOkAlreadyInitialized) plugin.PostInitialize();
  report.cacheStart = cacheWatch.Finish();
  if (report.cacheStart.refused) {
    err << "rtscache-host: the cache file " << report.cacheFile << " " << CacheFileStartText(report.cacheStart) << "\n";
  }
  const CacheService cache{plugin.CallFunc, plugin.QueryInterface(RTS_INTERFACE_ID)};
  if (cache.iface == nullptr) {
    err << "rtscache-host: the plug-in did not start (Plugin_Interface_Initialize -> " << Hex(initialized)
        << ", no service object after start-up); --log-level 3 writes why to " << Utf8(layout.logFile) << "\n";
    plugin.PreUninitialize();
    plugin.Uninitialize();
    return kExitPluginStart;
  }
  organizer.AttachPlugin(plugin.CallFunc, cache.iface);
  plugin.OnNotify(kNotifyStarted, 0, nullptr);
  cache.Call(kFnSetDumpFolder, const_cast<char16_t*>(layout.dump.c_str()), nullptr);

  const unsigned threads = options.threads != 0 ? options.threads : platform::UsableCpuCount();
  // With --json, stdout carries the summary object alone.
  std::ostream& text = options.json ? err : out;
  PrintHeader(plugin, pluginPath, layout, patterns, roots, threads, options.passes, report, text);
  ChangeIndex index;
  LoadChangeIndex(layout, cache, index, &report, err);
  report.bucketDepth = settings.bucketDepth;
  // The files recorded by earlier runs tell, before the walk, a tree the cache cannot hold.
  if (const std::string warning = CapacityWarning(index.Size(), settings.bucketDepth); !warning.empty()) {
    err << "rtscache-host: the earlier runs saw " << warning << "\n";
  }
  RunPasses(options, environment, cache, index, threads, roots, organizer, patterns, layout, &report, text, err);
  // Shutdown: the stop notification saves the cache file. The notification answers the
  // same whatever the save did: a new file in the old one's place is what tells.
  platform::FileInfo before;
  platform::FileToken beforeToken;
  const bool hadFile = platform::GetFileInfo(layout.cacheFile, &before, &beforeToken);
  report.stopResult = plugin.OnNotify(kNotifyStop, 0, nullptr);
  platform::FileInfo after;
  platform::FileToken afterToken;
  report.saveExpected = settings.serialize;
  report.saved = platform::GetFileInfo(layout.cacheFile, &after, &afterToken) &&
                 after.kind == platform::EntryKind::kFile && (!hadFile || afterToken != beforeToken);
  // The statistics dump, when asked for, after the save: it neither delays the save nor
  // holds its memory at the same time.
  if (options.tableStats) {
    ReadTableStats(cache, layout, &report);
  } else {
    report.tablesNote = "not read (--stats reads them)";
  }
  plugin.PreUninitialize();
  plugin.Uninitialize();
  organizer.DetachPlugin();
  library.Unload();
  report.cacheFileAfter = FileSize(layout.cacheFile);
  report.indexSaved = index.Save(layout.changeIndex, &report.indexError);
  if (!report.indexSaved) err << "rtscache-host: " << report.indexError << "\n";
  ChooseCost(layout, &report);
  if (!options.json) PrintSummary(out, report);
  out.flush();
  int code = OutcomeCode(report, out.good());
  const std::string json = SummaryJson(report, code);
  if (options.json) {
    out << json << "\n" << std::flush;
    if (!out.good()) code = kExitOutputClosed;
  }
  AppendHistory(layout, json, err);
  TellOutcome(report, code, layout, err);
  return code;
}

}  // namespace rtshost
