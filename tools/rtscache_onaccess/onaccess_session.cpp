#include "rtscache_onaccess/onaccess_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <sstream>
#include <utility>

#include "platform/access_events.h"
#include "platform/clock.h"
#include "platform/file_walk.h"
#include "platform/process.h"
#include "platform/status.h"
#include "platform/text.h"
#include "rtscache/rtscache_version.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/engine_options.h"
#include "rtscache_host/engine_slot.h"
#include "rtscache_host/found_report.h"
#include "rtscache_host/host_startup.h"
#include "rtscache_host/plugin_calls.h"
#include "rtscache_host/release_start.h"
#include "rtscache_host/report_text.h"
#include "rtscache_host/run_history.h"
#include "rtscache_onaccess/control_commands.h"
#include "rtscache_onaccess/control_server.h"
#include "rtscache_onaccess/database_reload.h"
#include "rtscache_onaccess/engine_messages.h"
#include "rtscache_onaccess/event_pump.h"
#include "rtscache_onaccess/log_ring.h"
#include "rtscache_onaccess/log_sink.h"
#include "rtscache_onaccess/onaccess_daemon.h"
#include "rtscache_onaccess/onaccess_report.h"
#include "rtscache_onaccess/onaccess_service.h"
#include "rtscache_onaccess/worker_health.h"
#include "rtscache_onaccess/write_tracker.h"
#include "tarnref/log.h"

namespace rtsonaccess {

namespace {

constexpr char kProgram[] = "rtscache-onaccess";
// Files written and not scanned since, tracked before every verdict is forgotten.
constexpr size_t kTrackedWrites = 1 << 20;
// Log records waiting for the writer before new ones are dropped (and counted).
constexpr size_t kLogRecordsQueued = 8192;
// Control requests run before the main loop looks at signals and timers again.
constexpr int kJobsPerRound = 4;

// For messages: a name (or any text) shown visibly, so it forges no line (platform/text.h).
std::string Utf8(const std::u16string& text) { return platform::ShownNameUtf8(text); }

// RELOAD and SIGUSR2: the database is read again in the background while the engine in
// place keeps answering; what the reload did is logged when it ends.
CommandAnswer ReloadEngine(DatabaseReload& reload) {
  CommandAnswer answer;
  answer.ok = reload.RequestReload();
  answer.said = answer.ok ? "reload requested: the signature database is read again in the background, the engine "
                            "in place answering meanwhile (the log tells the release delivered)"
                          : "not supported: no signature database is watched (the stand-in engine, or one signature "
                            "file named with -d)";
  return answer;
}

// Lines a part of the hosts' library wrote for a program's output ("rtscache-onaccess: ..."),
// as records of the log, like every other of the running host.
void LogLines(const std::string& text, int level, const DaemonLog& log) {
  const std::string prefix = std::string(kProgram) + ": ";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    if (!line.empty()) log(level, line);
  }
}

uint64_t Get(const std::atomic<uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

// Grows with every change of the plug-in's records or of the change index: scans
// recorded or dropped, files removed before the question, writes.
uint64_t RecordChanges(const DecisionCounters& decisions) {
  return Get(decisions.scansRun) + Get(decisions.newFiles) + Get(decisions.changedFiles) + Get(decisions.staleRecords) +
         Get(decisions.writes);
}

const char* SignalName(int number) { return platform::DaemonSignals::NameOf(number); }

const char* ScopeText(platform::MarkScope scope) {
  switch (scope) {
    case platform::MarkScope::kFolder:
      return "the folders' direct children";
    case platform::MarkScope::kMount:
      return "their mounts, opens elsewhere let through";
    case platform::MarkScope::kFileSystem:
      return "their file systems, opens elsewhere let through";
  }
  // Reached only with a value outside the enum; the switch has no default.
  return "";
}

// Turns the outcome of opening the event group into an exit code, with the message already written
// to err. Failures other than missing rights share kExitNotSupported, but the default case also
// prints the system's reason.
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

// The found files, told through the host's log as they are found (never written by the
// worker that found them: the log ring's one writer does), the latest kept for the state
// file and the summary.
class FoundFiles {
 public:
  explicit FoundFiles(DaemonLog log) : m_log(std::move(log)) {}
  void Add(const std::u16string& path, const std::string& name) {
    rtshost::FoundFile found{Utf8(path), name};
    m_log(kLogError, rtshost::FoundLine(found) + ", the open refused");
    std::lock_guard<std::mutex> guard(m_mutex);
    m_latest.push_back(std::move(found));
    if (m_latest.size() > kFoundKept) m_latest.pop_front();
  }
  void Tell(const std::string& line) { m_log(kLogError, line); }
  std::vector<rtshost::FoundFile> Latest() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::vector<rtshost::FoundFile>(m_latest.begin(), m_latest.end());
  }

 private:
  const DaemonLog m_log;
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
  events.CloseOnFault();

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
  engine.Choose(options.host.engine, environment.signatures, environment.systemDatabase);
  // The database's release is read before the engine loads it; the reload's watch too.
  DatabaseReload reload(engine.Settings(), layout);
  reload.FollowSystemDatabase(engine.StandInFor());
  rtshost::StartRelease release;
  release.Read(engine, layout);
  engine.Load(&engineSlot);

  // Every record, the plug-in's and the host's own, through the ring: no thread that
  // answers the kernel writes a log itself. Made before the plug-in starts and gone
  // after it is unloaded.
  const bool journal = options.logTarget == "journal" || (options.logTarget.empty() && environment.stderrIsJournal);
  LogSink sink(journal ? LogTarget::kJournal : LogTarget::kConsole, out, err);
  if ((!journal || !options.host.logFile.empty()) && !sink.OpenFile(layout.logFile)) {
    err << kProgram << ": cannot open the log file " << Utf8(layout.logFile) << "\n";
    return kExitWorkFolder;
  }
  LogRing ring(kLogRecordsQueued);
  ring.Start([&sink](const LogRecord& record) { sink.Write(record); });
  const DaemonLog log = [&ring](int level, const std::string& line) { ring.Put(LogRecord{level, line, false}); };
  if (!engine.Notice().empty()) log(kLogWarning, engine.Notice());
  if (!engine.StandInFor().empty() && release.Watchable()) {
    log(kLogInfo, Utf8(platform::Utf8ToUtf16(engine.StandInFor())) +
                      " is watched: its first database replaces the shipped test signatures");
  }

  const std::u16string pluginPath = options.host.plugin.empty() ? environment.defaultPlugin : options.host.plugin;
  OnAccessReport report;
  report.cacheFile = platform::Utf16ToUtf8(layout.cacheFile);  // exact: the JSON summary carries it
  report.cacheFileBefore = rtshost::FileSize(layout.cacheFile);
  rtshost::StartedPlugin started;
  started.SendLogTo([&ring](const tarnref::LogEntry& entry) {
    ring.Put(LogRecord{JournalLevelOfPlugin(entry.level), tarnref::FormatLogLine(entry), true});
  });
  rtshost::CacheFileStart cacheStart;
  const int startResult =
      started.Start(pluginPath, layout, settings, options.host.logLevels, kProgram, &cacheStart, err);
  if (startResult != kExitOk) return startResult;

  // Before the first open is answered: verdicts of older signatures follow the thresholds.
  std::ostringstream releaseSaid;
  std::ostringstream releaseFailed;
  release.Deliver(engineSlot, started.Organizer(), layout, kProgram, releaseSaid, releaseFailed);
  LogLines(releaseSaid.str(), kLogInfo, log);
  LogLines(releaseFailed.str(), kLogError, log);

  rtshost::ChangeIndex index;
  std::string indexProblem;
  index.Load(layout.changeIndex, &indexProblem);
  if (!indexProblem.empty()) {
    err << kProgram << ": " << indexProblem << "; every file is scanned as new\n";
  } else if (const std::string note = rtshost::MissingChangeIndexNote(layout.changeIndex, cacheStart); !note.empty()) {
    err << kProgram << ": " << note << "\n";
  }
  // Limits counted clean are recorded as clean verdicts: none is remembered apart.
  const bool remembersLimits = !options.host.engine.policy.limitIsClean;
  if (remembersLimits) index.SetJudgementStamp(release.Stamp());
  uint64_t replayed = 0;
  uint64_t replayFailed = 0;
  rtshost::ReplayCrcEntries(index, started.Cache(), &replayed, &replayFailed);

  WriteTracker tracker(kTrackedWrites);
  DecisionCounters decisions;
  AccessDecider decider(started.Cache(), index, tracker, decisions);
  FoundFiles found(log);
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
  // libclamav's messages on the files it scans: records too, never written by a worker.
  EngineMessageLog engineMessages(log);
  config.engineMessages = &engineMessages;
  tarnref::Organizer& organizer = started.Organizer();
  // Every event goes to the plug-in under this gate, which a save holds: between the
  // save's notification and the one that arms the events again, the plug-in would
  // acknowledge a purge and ignore it.
  std::mutex eventsGate;
  std::atomic<uint64_t> forgotten{0};
  // A lost write may lie behind any verdict: the purge empties the cache, so every file
  // is scanned when next opened; the tracked writes are covered by it.
  auto forgetVerdicts = [&organizer, &tracker, &index, &report, &eventsGate, &forgotten] {
    {
      std::lock_guard<std::mutex> gate(eventsGate);
      organizer.DeliverEvent(rtshost::kEventPurge);
    }
    tracker.Clear();
    index.ForgetNotJudged();
    ++report.verdictsForgotten;
    forgotten.fetch_add(1, std::memory_order_relaxed);
  };
  EventPump pump(events, decider, config, forgetVerdicts);
  pump.Start();
  if (release.Watchable()) {
    if (remembersLimits) reload.KeepJudgementsIn(&index);
    reload.Start(
        &engineSlot, &organizer, [&log](const std::string& line) { log(kLogInfo, line); }, &eventsGate);
  }
  OnAccessService service(environment.serviceManager, rtshost::JoinPath(layout.work, kStateFileName),
                          options.stateSeconds);
  const auto counts = [&pump, &decisions, &found] {
    OnAccessState state = CurrentState(pump.Counters(), decisions);
    state.lastFound = found.Latest();
    return state;
  };
  DaemonParts parts;
  parts.plugin = &started;
  parts.layout = &layout;
  parts.settings = settings;
  parts.index = &index;
  parts.service = &service;
  parts.eventsGate = &eventsGate;
  parts.counts = counts;
  parts.changes = [&decisions, &forgotten] { return RecordChanges(decisions) + Get(forgotten); };
  parts.reload = [&reload] { return ReloadEngine(reload); };
  parts.log = log;
  parts.reopenLog = [&sink] { return sink.Reopen(); };
  parts.logFile = sink.HasFile() ? layout.logFile : std::u16string();
  OnAccessDaemon daemon(std::move(parts));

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
  // The control socket, once the folders are watched: what it asks runs on this thread.
  ControlServer control;
  if (result == kExitOk) {
    ControlConfig controlConfig;
    controlConfig.folder = layout.work;
    controlConfig.rules = PeerRules::RootAnd(platform::EffectiveUser());
    controlConfig.wakeMain = environment.wake;
    controlConfig.log = log;
    const platform::Status listening = control.Start(std::move(controlConfig));
    if (!listening.IsOk()) {
      err << kProgram << ": cannot listen on the control socket: " << Utf8(listening.Text())
          << (listening.Code() == platform::StatusCode::kBusy ? " (another host answers there)" : "") << "\n";
      result = kExitWorkFolder;
    }
  }
  std::string version = std::string(kProgram) + " " + RTS_VERSION_STRING;
  if (result == kExitOk) {
    const tarnref::PluginExports& plugin = started.Plugin();
    VersionInfo pluginVersion{};
    plugin.GetModuleVersion(&pluginVersion);
    version += "; plug-in module " + std::to_string(plugin.GetModuleID()) + ", version " +
               std::to_string(pluginVersion.uiMajor) + "." + std::to_string(pluginVersion.uiMinor) + ".0." +
               std::to_string(pluginVersion.uiBuild);
    std::unique_lock<std::mutex> console(sink.ConsoleLock());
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
    console.unlock();
    std::string watching;
    for (const std::u16string& root : roots) watching += (watching.empty() ? "" : ", ") + Utf8(root);
    log(kLogInfo, "started (pid " + std::to_string(platform::CurrentProcessId()) + "): watching " + watching + " (" +
                      ScopeText(options.scope) + "), " + std::to_string(config.workers) + " workers; cache file " +
                      rtshost::CacheFileStartText(cacheStart) + "; change index " + std::to_string(index.Size()) +
                      " files");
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
    using SteadyClock = std::chrono::steady_clock;
    const auto saveEvery = std::chrono::minutes(options.saveMinutes);
    SteadyClock::time_point nextSave = SteadyClock::now() + saveEvery;
    WorkerHealth health;
    const auto healthy = [&health, &pump, &decisions, &log] {
      const PumpCounters& pumped = pump.Counters();
      const bool progressing =
          health.Progressing(Get(pumped.readerRounds), Get(decisions.scansRun), Get(pumped.queueDepth));
      if (!progressing) {
        log(kLogWarning, "watchdog held back: the reader or the workers made no progress since the last keep-alive (" +
                             std::to_string(Get(pumped.queueDepth)) + " opens wait for a worker)");
      }
      return progressing;
    };
    for (;;) {
      tellEngine();
      int waitMs = std::min(1000, service.Tick(counts(), healthy));
      if (options.saveMinutes != 0) {
        const auto untilSave =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextSave - SteadyClock::now()).count();
        waitMs = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(waitMs, untilSave)));
      }
      if (options.seconds != 0) {
        const double left = options.seconds - elapsed();
        if (left <= 0) break;
        waitMs = std::max(1, std::min(waitMs, static_cast<int>(left * 1000) + 1));
      }
      const platform::TakenSignal taken = environment.waitForSignal(waitMs);
      if (taken.meaning == platform::DaemonSignal::kStop) {
        log(kLogInfo, std::string(SignalName(taken.number)) + ": stopping");
        break;
      }
      switch (taken.meaning) {
        case platform::DaemonSignal::kHangUp:
          daemon.HangUp();
          break;
        case platform::DaemonSignal::kReport:
          daemon.Report();
          break;
        case platform::DaemonSignal::kReload:
          daemon.Reload();
          break;
        case platform::DaemonSignal::kIgnore:
          log(kLogInfo, std::string(SignalName(taken.number)) + " ignored");
          break;
        default:
          break;
      }
      bool stopAsked = false;
      // A few at a time: signals, the state file and the watchdog come round between.
      for (int taken = 0; taken < kJobsPerRound; ++taken) {
        const std::shared_ptr<ControlJob> job = control.NextJob();
        if (job == nullptr) break;
        if (taken + 1 == kJobsPerRound) environment.wake();  // more may wait: round again at once
        control.Finish(job, RunControlRequest(daemon, job->request, version, &stopAsked));
        if (stopAsked) {
          log(kLogInfo, "STOP from uid " + std::to_string(job->peer.user) + ", pid " +
                            std::to_string(job->peer.process) + ": stopping");
          break;
        }
      }
      if (stopAsked) break;
      if (options.saveMinutes != 0 && SteadyClock::now() >= nextSave) {
        daemon.SaveIfChanged("every " + std::to_string(options.saveMinutes) + " min");
        nextSave = SteadyClock::now() + saveEvery;
      }
      if (!pump.ReadOk()) {
        // The whole text: the status may say what could not be read (an event record's
        // version), which this line does not.
        std::lock_guard<std::mutex> guard(sink.ConsoleLock());
        err << kProgram << ": reading the events failed: " << Utf8(pump.ReadFailure().Text()) << "\n";
        result = kExitEvents;
        break;
      }
      if (showProgress) {
        const double now = elapsed();
        const uint64_t seen = pump.Counters().events.load();
        const double rate = now > lastSeconds ? (seen - lastEvents) / (now - lastSeconds) : 0;
        std::lock_guard<std::mutex> guard(sink.ConsoleLock());
        out << ProgressLine(pump.Counters(), decisions, rate) << std::flush;
        lastEvents = seen;
        lastSeconds = now;
      }
    }
    if (showProgress) {
      std::lock_guard<std::mutex> guard(sink.ConsoleLock());
      out << "\r" << std::string(100, ' ') << "\r";
    }
  }

  // Shutdown: the control socket (answers in hand get their deadline), the group (every
  // waiting open goes through), then the threads, then the plug-in's stop notification,
  // which saves the cache file.
  control.Stop();
  service.Stopping(counts());
  reload.Stop();
  pump.Stop();
  engineMessages.SayHeldBack();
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
  report.shippedStoodInFor = engine.StandInFor();
  report.shippedReplaced = reload.ShippedReplaced();
  report.found = found.Latest();
  const OnAccessState last = counts();
  log(report.indexSaved && (report.saved || !report.saveExpected) ? kLogInfo : kLogError,
      "stopped after " + rtshost::Seconds(report.seconds) + ": " + OnAccessService::StatusText(last) + "; cache file " +
          (report.saved ? "saved" : "NOT saved") + ", change index " + (report.indexSaved ? "saved" : "NOT saved"));
  // The records before the summary: it comes last.
  ring.Flush();
  std::lock_guard<std::mutex> console(sink.ConsoleLock());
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
