#include "rtscache_onaccess/onaccess_session.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>

#include "platform/access_events.h"
#include "platform/clock.h"
#include "platform/file_walk.h"
#include "platform/status.h"
#include "platform/text.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/engine_options.h"
#include "rtscache_host/engine_slot.h"
#include "rtscache_host/found_report.h"
#include "rtscache_host/host_outcome.h"
#include "rtscache_host/host_startup.h"
#include "rtscache_host/plugin_calls.h"
#include "rtscache_host/release_start.h"
#include "rtscache_onaccess/database_reload.h"
#include "rtscache_onaccess/event_pump.h"
#include "rtscache_onaccess/onaccess_report.h"
#include "rtscache_onaccess/onaccess_service.h"
#include "rtscache_onaccess/write_tracker.h"

namespace rtsonaccess {

namespace {

constexpr char kProgram[] = "rtscache-onaccess";
// Files written and not scanned since, tracked before every verdict is forgotten.
constexpr size_t kTrackedWrites = 1 << 20;

// For messages: a name (or any text) shown visibly, so it forges no line (platform/text.h).
std::string Utf8(const std::u16string& text) { return platform::ShownNameUtf8(text); }

const char* ScopeText(platform::MarkScope scope) {
  switch (scope) {
    case platform::MarkScope::kFolder:
      return "the folders' direct children";
    case platform::MarkScope::kMount:
      return "their mounts, opens elsewhere let through";
    case platform::MarkScope::kFileSystem:
      return "their file systems, opens elsewhere let through";
  }
  return "";
}

int OpenEvents(platform::AccessEvents& events, std::ostream& err) {
  const platform::Status opened = events.Open();
  switch (opened.Code()) {
    case platform::StatusCode::kOk:
      return kExitOk;
    case platform::StatusCode::kNoAccess:
      err << kProgram << ": not permitted to answer file opens: fanotify needs CAP_SYS_ADMIN (run as root)\n";
      return kExitNotPermitted;
    case platform::StatusCode::kNotSupported:
      err << kProgram << ": this kernel offers no file-access permission events (fanotify)\n";
      return kExitNotSupported;
    default:
      err << kProgram << ": cannot listen for file access: " << Utf8(opened.Reason()) << "\n";
      return kExitNotSupported;
  }
}

// The found files, told on err as they are found (the service's journal), the latest
// kept for the state file and the summary.
class FoundFiles {
 public:
  explicit FoundFiles(std::ostream& err) : m_err(err) {}
  void Add(const std::u16string& path, const std::string& name) {
    rtshost::FoundFile found{Utf8(path), name};
    std::lock_guard<std::mutex> guard(m_mutex);
    m_err << kProgram << ": " << rtshost::FoundLine(found) << ", the open refused\n" << std::flush;
    m_latest.push_back(std::move(found));
    if (m_latest.size() > kFoundKept) m_latest.pop_front();
  }
  // Another line on err while the workers may write theirs.
  void Tell(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_err << kProgram << ": " << line << "\n" << std::flush;
  }
  std::vector<rtshost::FoundFile> Latest() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::vector<rtshost::FoundFile>(m_latest.begin(), m_latest.end());
  }

 private:
  std::ostream& m_err;
  mutable std::mutex m_mutex;
  std::deque<rtshost::FoundFile> m_latest;
};

}  // namespace

int RunOnAccess(const OnAccessOptions& options, const OnAccessEnvironment& environment, std::ostream& summaryOut,
                std::ostream& err) {
  // With --json, standard output carries the summary object alone.
  std::ostream& out = options.host.json ? err : summaryOut;
  // The right to listen first: without it nothing else is worth doing.
  platform::AccessEvents events;
  const int opened = OpenEvents(events, err);
  if (opened != kExitOk) return opened;

  rtshost::HostLayout layout;
  rtshost::HostSettings settings;
  std::vector<std::u16string> roots;
  rtshost::CacheFileLock lock;  // held until the plug-in's last save is done
  const int prepared = rtshost::PrepareRun(options.host, kProgram, &layout, &settings, &roots, &lock, out, err);
  if (prepared != kExitOk) return prepared;
  for (const std::u16string& root : roots) {
    platform::FileInfo info;
    if (!platform::GetFileInfo(root, &info) || info.kind != platform::EntryKind::kFolder) {
      err << kProgram << ": " << Utf8(root) << " is not a folder\n";
      return kExitWatch;
    }
  }

  // The engine loads while the plug-in starts and answers: an open that needs a scan
  // waits for it (within the deadline), one the cache spares never does.
  rtshost::EngineSlot engineSlot;
  rtshost::EngineStart engine;
  engine.Choose(options.host.engine, environment.signatures);
  // The database's release is read before the engine loads it; the reload's watch too.
  DatabaseReload reload(engine.Settings(), layout);
  rtshost::StartRelease release;
  release.Read(engine, layout);
  engine.Load(&engineSlot);
  if (!engine.Notice().empty()) err << kProgram << ": " << engine.Notice() << "\n";

  const std::u16string pluginPath = options.host.plugin.empty() ? environment.defaultPlugin : options.host.plugin;
  OnAccessReport report;
  report.cacheFile = platform::Utf16ToUtf8(layout.cacheFile);  // exact: the JSON summary carries it
  report.cacheFileBefore = rtshost::FileSize(layout.cacheFile);
  rtshost::StartedPlugin started;
  rtshost::CacheFileStart cacheStart;
  const int startResult =
      started.Start(pluginPath, layout, settings, options.host.logLevels, kProgram, &cacheStart, err);
  if (startResult != kExitOk) return startResult;

  // Before the first open is answered: verdicts of older signatures follow the thresholds.
  release.Deliver(engineSlot, started.Organizer(), layout, kProgram, err, err);

  rtshost::ChangeIndex index;
  std::string indexProblem;
  index.Load(layout.changeIndex, &indexProblem);
  if (!indexProblem.empty()) err << kProgram << ": " << indexProblem << "; every file is scanned as new\n";
  uint64_t replayed = 0;
  uint64_t replayFailed = 0;
  rtshost::ReplayCrcEntries(index, started.Cache(), &replayed, &replayFailed);

  WriteTracker tracker(kTrackedWrites);
  DecisionCounters decisions;
  AccessDecider decider(started.Cache(), index, tracker, decisions);
  FoundFiles found(err);
  decider.SetFoundHook([&found](const std::u16string& path, const std::string& name) { found.Add(path, name); });
  PumpConfig config;
  config.workers = options.host.threads;
  config.queueLimit = options.queueLimit;
  config.deadlineMs = options.deadlineMs;
  config.defaultAnswer = options.failClosed ? platform::AccessAnswer::kDeny : platform::AccessAnswer::kAllow;
  config.roots = roots;
  config.ignoreMarkLimit = options.ignoreMarks;
  config.beforeScanForTest = environment.beforeScanForTest;
  config.engine = &engineSlot;
  config.policy = options.host.engine.policy;
  tarnref::Organizer& organizer = started.Organizer();
  // A lost write may lie behind any verdict: the purge empties the cache, so every file
  // is scanned when next opened; the tracked writes are covered by it.
  auto forgetVerdicts = [&organizer, &tracker, &report] {
    organizer.DeliverEvent(rtshost::kEventPurge);
    tracker.Clear();
    ++report.verdictsForgotten;
  };
  EventPump pump(events, decider, config, forgetVerdicts);
  pump.Start();
  if (release.Watchable()) {
    reload.Start(&engineSlot, &organizer, [&found](const std::string& line) { found.Tell(line); });
  }
  OnAccessService service(environment.serviceManager, rtshost::JoinPath(layout.work, kStateFileName),
                          options.stateSeconds);
  const auto counts = [&pump, &decisions, &found] {
    OnAccessState state = CurrentState(pump.Counters(), decisions);
    state.lastFound = found.Latest();
    return state;
  };

  // Marks on this thread, never on one that answers: a mark can wait on its file system.
  int result = kExitOk;
  for (const std::u16string& root : roots) {
    const platform::Status marked = events.Mark(root, options.scope);
    if (!marked.IsOk()) {
      err << kProgram << ": cannot watch " << Utf8(root) << ": " << Utf8(marked.Reason()) << "\n";
      result = kExitWatch;
      break;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // A database that did not load is said at once (and at the stop, if it failed only
  // then): every scan fails until a restart.
  bool engineTold = false;
  const auto tellEngine = [&] {
    if (engineTold || !engineSlot.Done()) return;
    engineTold = true;
    std::string engineError;
    if (!engineSlot.Wait(&engineError)) {
      found.Tell("the scan engine did not load: " + engineError +
                 "; every open that needs a scan gets the default answer");
    }
  };
  if (result == kExitOk) {
    const tarnref::PluginExports& plugin = started.Plugin();
    out << kProgram << ": plug-in " << Utf8(pluginPath) << " (module " << plugin.GetModuleID() << ")\n";
    out << "  work folder " << Utf8(layout.work) << "\n";
    out << "  watching    ";
    for (size_t i = 0; i < roots.size(); ++i) out << (i == 0 ? "" : ", ") << Utf8(roots[i]);
    out << " (" << ScopeText(options.scope) << ")" << (events.AsksForExec() ? ", opens and executions" : ", opens")
        << "\n";
    out << "  answering   with " << config.workers << " workers, deadline " << options.deadlineMs
        << " ms, default answer " << (options.failClosed ? "deny" : "allow") << "\n";
    out << "  change index " << index.Size() << " files, CRC entries handed back for " << replayed << "\n";
    out << "  engine      " << engine.Description() << "\n";
    out.flush();
    // Ready only now: the plug-in answers and every mark is in place.
    service.Ready(counts());
    if (service.StateFailed()) {
      err << kProgram << ": cannot write the state file " << Utf8(service.StateFile())
          << "; --status will not see this host\n";
    }
    if (!options.readyFile.empty()) {
      const platform::Status written = rtshost::WriteText(options.readyFile, "watching\n");
      if (!written.IsOk())
        err << kProgram << ": cannot write " << Utf8(options.readyFile) << ": " << Utf8(written.Reason()) << "\n";
    }
    if (environment.onWatching) environment.onWatching();

    const bool showProgress = options.host.progress && environment.stdoutIsTerminal;
    uint64_t lastEvents = 0;
    double lastSeconds = 0;
    for (;;) {
      tellEngine();
      int waitMs = std::min(1000, service.Tick(counts()));
      if (options.seconds != 0) {
        const double left = options.seconds - elapsed();
        if (left <= 0) break;
        waitMs = std::max(1, std::min(waitMs, static_cast<int>(left * 1000) + 1));
      }
      if (environment.waitForStop(waitMs)) break;
      if (!pump.ReadOk()) {
        // The whole text: the status may say what could not be read (an event record's
        // version), which this line does not.
        err << kProgram << ": reading the events failed: " << Utf8(pump.ReadFailure().Text()) << "\n";
        result = kExitEvents;
        break;
      }
      if (showProgress) {
        const double now = elapsed();
        const uint64_t seen = pump.Counters().events.load();
        const double rate = now > lastSeconds ? (seen - lastEvents) / (now - lastSeconds) : 0;
        out << ProgressLine(pump.Counters(), decisions, rate) << std::flush;
        lastEvents = seen;
        lastSeconds = now;
      }
    }
    if (showProgress) out << "\r" << std::string(100, ' ') << "\r";
  }

  // Shutdown: the group first (every waiting open goes through), then the threads, then
  // the plug-in's stop notification, which saves the cache file.
  service.Stopping(counts());
  reload.Stop();
  pump.Stop();
  tellEngine();
  report.seconds = elapsed();
  if (!pump.ReadOk() && result == kExitOk) result = kExitEvents;
  report.stopResult = started.NotifyStop(layout, &report.saved);
  report.saveExpected = settings.serialize;
  started.Unload();
  report.cacheFileAfter = rtshost::FileSize(layout.cacheFile);
  std::string indexError;
  report.indexSaved = index.Save(layout.changeIndex, &indexError);
  if (!report.indexSaved) err << kProgram << ": " << indexError << "\n";
  report.indexEntries = index.Size();
  report.pump = &pump.Counters();
  report.decisions = &decisions;
  report.engine = engine.Summary(engineSlot) + reload.Summary();
  report.found = found.Latest();
  if (!options.host.json) PrintSummary(out, report);
  out.flush();
  if (result == kExitOk && !summaryOut.good()) result = kExitOutputClosed;
  if (result == kExitOk && report.saveExpected && !report.saved) {
    err << kProgram << ": the cache file " << Utf8(layout.cacheFile)
        << " was not saved: the next run scans everything again; " << Utf8(layout.logFile)
        << " says why with --log-level 3\n";
    result = kExitNotSaved;
  }
  const std::string json = SummaryJson(report, result);
  if (options.host.json) {
    summaryOut << json << "\n" << std::flush;
    if (!summaryOut.good() && result == kExitOk) result = kExitOutputClosed;
  }
  rtshost::AppendHistory(layout, json, err, kProgram);
  return result;
}

}  // namespace rtsonaccess
