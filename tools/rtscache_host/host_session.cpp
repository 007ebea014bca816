#include "rtscache_host/host_session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "loader/plugin_library.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/file_walk.h"
#include "platform/stop_signals.h"
#include "platform/text.h"
#include "rtscache/rtscache_results.h"
#include "rtscache/rtscache_version.h"
#include "rtscache_host/cache_file_start.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/engine_options.h"
#include "rtscache_host/engine_slot.h"
#include "rtscache_host/host_actions.h"
#include "rtscache_host/host_guard.h"
#include "rtscache_host/host_layout.h"
#include "rtscache_host/host_log.h"
#include "rtscache_host/host_outcome.h"
#include "rtscache_host/host_settings.h"
#include "rtscache_host/host_startup.h"
#include "rtscache_host/host_summary.h"
#include "rtscache_host/pattern_folder.h"
#include "rtscache_host/plugin_calls.h"
#include "rtscache_host/release_start.h"
#include "rtscache_host/run_history.h"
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

// For messages: a name (or any text) shown visibly, so it forges no line (platform/text.h).
std::string Utf8(const std::u16string& text) { return platform::ShownNameUtf8(text); }

void ChooseCost(const HostLayout& layout, RunReport* report) {
  const ScanCostSamples& measured = report->total.cost;
  if (measured.Count() >= kEnoughSamples) {
    report->cost = measured.Fit();
    report->costSource = "measured this run";
    // Without the file the next run measures again: nothing more is lost.
    WriteText(layout.costFile, measured.Serialize()).IgnoreError();
    return;
  }
  std::string text;
  ScanCostSamples earlier;
  if (ReadText(layout.costFile, &text).IsOk() && earlier.Parse(text) && earlier.Count() > 0) {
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
  for (const std::u16string& earlier : {reportFile, stdoutFile}) {
    const platform::Status removed = platform::DeleteFile(earlier);
    if (!removed.IsOk() && removed.Code() != platform::StatusCode::kNotFound) {
      report->tablesNote =
          "not known: an earlier dump's " + Utf8(earlier) + " cannot be removed (" + Utf8(removed.Reason()) + ")";
      return;
    }
  }
  cache.Call(kFnSetDumpFolder, const_cast<char16_t*>(layout.stats.c_str()), nullptr);
  {
    // The dump also prints the CRC index's rows to standard output.
    platform::StdoutRedirect redirect;
    // Without the file the rows come out on the host's own output: nothing is lost.
    redirect.To(stdoutFile).IgnoreError();
    cache.Call(kFnDump, nullptr, nullptr);
  }
  cache.Call(kFnSetDumpFolder, const_cast<char16_t*>(layout.dump.c_str()), nullptr);
  std::string text;
  if (!ReadText(reportFile, &text).IsOk()) {
    report->tablesNote = "not known: the plug-in wrote no dump into " + Utf8(layout.stats);
  } else if (!ParseDumpReport(text, &report->tables)) {
    report->tablesNote = "not known: the dump in " + Utf8(reportFile) + " is incomplete";
  } else {
    report->tablesKnown = true;
  }
}

void PrintHeader(const tarnref::PluginExports& plugin, const std::u16string& pluginPath, const HostLayout& layout,
                 const PatternFolder& patterns, const std::vector<std::u16string>& roots, unsigned threads,
                 unsigned passes, const RunReport& report, const EngineStart& engine, std::ostream& out) {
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
  out << "  cache file  " << platform::ShownBytes(report.cacheFile) << " (" << CacheFileStartText(report.cacheStart)
      << ")\n";
  out << "  engine      " << engine.Description() << "\n";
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
  } else if (const std::string note = MissingChangeIndexNote(layout.changeIndex, report->cacheStart); !note.empty()) {
    err << "rtscache-host: " << note << "\n";
  }
  report->indexEntriesBefore = index.Size();
  ReplayCrcEntries(index, cache, &report->crcReplayed, &report->crcReplayFailed);
}

// The passes, with the requested actions between them.
void RunPasses(const HostOptions& options, const HostEnvironment& environment, const CacheService& cache,
               ChangeIndex& index, unsigned threads, const std::vector<std::u16string>& roots,
               tarnref::Organizer& organizer, PatternFolder& patterns, const HostLayout& layout,
               const EngineSlot& engine, RunReport* report, std::ostream& out, std::ostream& err) {
  ScanPass pass(cache, index, threads, engine, options.engine.policy);
  pass.SetAfterScanForTest(environment.afterScanForTest);
  const bool showProgress = options.progress && environment.stdoutIsTerminal;
  for (unsigned number = 1; number <= options.passes; ++number) {
    std::function<void(const PassProgress&)> progress;
    if (showProgress) {
      progress = [&out, number](const PassProgress& now) { out << ProgressLine(number, now) << std::flush; };
    }
    PassStats stats = pass.Run(roots, progress);
    if (showProgress) out << "\r" << std::string(72, ' ') << "\r";
    for (const FoundFile& found : stats.found) out << FoundLine(found) << "\n";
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
      bool delivered = true;
      const std::string line = DeliverAction(action, organizer, patterns, index, layout.dump, &delivered);
      if (delivered) {
        out << "  " << line << "\n" << std::flush;
      } else {
        // An action asked for and not delivered is a failed run, told where errors go.
        ++report->actionsNotDelivered;
        err << "rtscache-host: " << line << "\n";
      }
    }
  }
}

}  // namespace

int PrintVersions(const HostOptions& options, const HostEnvironment& environment, std::ostream& out, std::ostream& err,
                  const char* program) {
  out << program << " " << RTS_VERSION_STRING << "\n";
  const std::u16string pluginPath = options.plugin.empty() ? environment.defaultPlugin : options.plugin;
  tarnref::PluginLibrary library;
  std::string error;
  if (!library.Load(pluginPath, &error)) {
    err << program << ": " << error << "\n";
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
  const int prepared = PrepareRun(options, "rtscache-host", &layout, &settings, &roots, &lock, out, err);
  if (prepared != kExitOk) return prepared;

  // The engine loads while the plug-in starts and the change index is read: a scan waits
  // for it, a file the cache spares never does.
  EngineSlot engineSlot;
  EngineStart engine;
  engine.Choose(options.engine, environment.signatures);
  // The database's release is read before the engine loads it.
  StartRelease release;
  release.Read(engine, layout);
  engine.Load(&engineSlot);
  if (!engine.Notice().empty()) err << "rtscache-host: " << engine.Notice() << "\n";

  const std::u16string pluginPath = options.plugin.empty() ? environment.defaultPlugin : options.plugin;
  RunReport report;
  report.cacheFile = platform::Utf16ToUtf8(layout.cacheFile);  // exact: the JSON summary carries it
  report.cacheFileBefore = FileSize(layout.cacheFile);
  StartedPlugin started;
  const int startResult =
      started.Start(pluginPath, layout, settings, options.logLevels, "rtscache-host", &report.cacheStart, err);
  if (startResult != kExitOk) return startResult;
  const tarnref::PluginExports& plugin = started.Plugin();
  const CacheService& cache = started.Cache();
  tarnref::Organizer& organizer = started.Organizer();
  PatternFolder patterns(layout.patterns);

  const unsigned threads = options.threads != 0 ? options.threads : platform::UsableCpuCount();
  // With --json, stdout carries the summary object alone.
  std::ostream& text = options.json ? err : out;
  PrintHeader(plugin, pluginPath, layout, patterns, roots, threads, options.passes, report, engine, text);
  // Before the first file is asked about: verdicts of older signatures follow the thresholds.
  release.Deliver(engineSlot, organizer, layout, "rtscache-host", text, err);
  ChangeIndex index;
  LoadChangeIndex(layout, cache, index, &report, err);
  // Limits counted clean are recorded as clean verdicts: none is remembered apart.
  if (!options.engine.policy.limitIsClean) index.SetJudgementStamp(release.Stamp());
  report.bucketDepth = settings.bucketDepth;
  // The files recorded by earlier runs tell, before the walk, a tree the cache cannot hold.
  if (const std::string warning = CapacityWarning(index.Size(), settings.bucketDepth); !warning.empty()) {
    err << "rtscache-host: the earlier runs saw " << warning << "\n";
  }
  RunPasses(options, environment, cache, index, threads, roots, organizer, patterns, layout, engineSlot, &report, text,
            err);
  report.engine = engine.Summary(engineSlot);
  // Shutdown: the stop notification saves the cache file.
  report.stopResult = started.NotifyStop(layout, &report.saved);
  report.saveExpected = settings.serialize;
  // The statistics dump, when asked for, after the save: it neither delays the save nor
  // holds its memory at the same time.
  if (options.tableStats) {
    ReadTableStats(cache, layout, &report);
  } else {
    report.tablesNote = "not read (--stats reads them)";
  }
  started.Unload();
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
  AppendHistory(layout, json, err, "rtscache-host");
  TellOutcome(report, code, layout, err);
  return code;
}

}  // namespace rtshost
