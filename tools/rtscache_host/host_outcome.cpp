#include "rtscache_host/host_outcome.h"

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/stop_signals.h"
#include "platform/text.h"
#include "rtscache/rtscache_version.h"
#include "rtscache_host/found_report.h"
#include "rtscache_host/summary_lines.h"

namespace rtshost {

int OutcomeCode(const RunReport& report, bool outputWritable) {
  if (const int signal = platform::StopSignals::Received(); signal != 0) return 128 + signal;
  if (!outputWritable) return kExitOutputClosed;
  // A found file outranks the rest of a completed run: it is what the run is for.
  if (report.total.filesFound != 0) return kExitFound;
  if (report.saveExpected && !report.saved) return kExitNotSaved;
  if (report.actionsNotDelivered != 0) return kExitNotDelivered;
  const PassStats& total = report.total;
  const bool allJudged = total.unreadableFolders + total.unreadableFiles + total.limitsReached + total.scanErrors == 0;
  return allJudged ? kExitOk : kExitSkipped;
}

void TellOutcome(const RunReport& report, int code, const HostLayout& layout, std::ostream& err) {
  const std::string saved = report.saved ? "saved" : "NOT saved";
  if (code > 128) {
    err << "rtscache-host: stopped by " << (code - 128 == platform::kSignalInterrupt ? "SIGINT" : "SIGTERM")
        << " after the files in hand; the cache file " << saved << "\n";
  } else if (code == kExitOutputClosed) {
    err << "rtscache-host: the output was closed; the run ended after the files in hand, the cache file " << saved
        << "\n";
  } else if (code == kExitNotSaved) {
    err << "rtscache-host: the cache file " << platform::ShownBytes(report.cacheFile)
        << " was not saved: the next run scans everything again; " << platform::ShownNameUtf8(layout.logFile)
        << " says why with --log-level 3\n";
  } else if (code == kExitNotDelivered) {
    err << "rtscache-host: " << report.actionsNotDelivered << (report.actionsNotDelivered == 1 ? " action" : " actions")
        << " between passes not delivered (the lines above say why); the cache file " << saved << "\n";
  }
}

std::string SummaryJson(const RunReport& report, int code) {
  const PassStats& total = report.total;
  nlohmann::json summary = {
      {"time", platform::UtcNowText("%Y-%m-%dT%H:%M:%SZ")},
      {"host_version", RTS_VERSION_STRING},
      {"passes", report.passes.size()},
      {"files_seen", total.filesSeen},
      {"files_asked", total.filesAsked},
      {"scans_run", total.scansRun},
      {"scans_spared", total.scansSpared},
      {"hit_rate", HitRate(total.scansSpared, total.filesAsked)},
      {"scan_seconds", total.scanSeconds},
      {"wall_seconds", total.wallSeconds},
      {"spared_seconds_estimate",
       report.costSource.empty() ? 0.0 : report.cost.Estimate(total.scansSpared, total.bytesSpared)},
      {"bytes_scanned", total.bytesScanned},
      {"bytes_spared", total.bytesSpared},
      {"changed_files", total.changedFiles},
      {"new_files", total.newFiles},
      {"changed_during_scan", total.changedInScan},
      {"too_recent", total.tooRecent},
      {"unreadable_files", total.unreadableFiles},
      {"unreadable_folders", total.unreadableFolders},
      {"files_found", total.filesFound},
      {"found", FoundJson(total.found)},
      {"limits_reached", total.limitsReached},
      {"scan_errors", total.scanErrors},
      {"engine", report.engine},
      {"not_cacheable", total.pathsTooLong},
      {"cache_capacity", CacheCapacity(report.bucketDepth)},
      {"cache_file", report.cacheFile},
      {"cache_file_at_start", !report.cacheStart.other.empty() || report.cacheStart.refused ? "refused"
                              : !report.cacheStart.existed                                  ? "none"
                                                                                            : "loaded"},
      {"cache_file_bytes", report.cacheFileAfter < 0 ? 0 : report.cacheFileAfter},
      {"save_ok", !report.saveExpected || report.saved},
      {"exit_code", code},
  };
  return summary.dump();
}

bool AppendHistory(const HostLayout& layout, const std::string& line, std::ostream& err, const char* program) {
  platform::AppendFile history;
  const std::string text = line + "\n";
  platform::Status appended = history.Open(layout.history);
  if (appended.IsOk() && !history.Append(text.data(), text.size())) appended = platform::SystemFailure(layout.history);
  if (!appended.IsOk()) {
    err << program << ": cannot append to " << platform::ShownNameUtf8(layout.history) << ": "
        << platform::Utf16ToUtf8(appended.Reason()) << "\n";
    return false;
  }
  return true;
}

}  // namespace rtshost
