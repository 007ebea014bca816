/*
 * Turns the report of a run into its exit code, a closing message and a JSON summary. TellOutcome
 * and SummaryJson take the code as an argument and do not work it out: OutcomeCode reads the
 * received stop signal afresh at each call, so a second call could answer differently from the
 * first.
 */
#include "rtscache_host/host_outcome.h"

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/stop_signals.h"
#include "platform/text.h"
#include "rtscache/rtscache_version.h"
#include "rtscache_host/summary_lines.h"

namespace rtshost {

int OutcomeCode(const RunReport& report, bool outputWritable) {
  // The first test that holds decides, so their order is the ranking. SIGINT is 2 and gives 130,
  // SIGTERM is 15 and gives 143.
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
  // The values of ExitCode end at 12, so a code above 128 comes from a signal. Codes 0, 1 and 11
  // print nothing here.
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
  nlohmann::json summary = {
      {"time", platform::UtcNowText("%Y-%m-%dT%H:%M:%SZ")},
      {"host_version", RTS_VERSION_STRING},
  };
  AddSummaryFigures(SummaryLines(report), &summary);
  summary["exit_code"] = code;
  // Without an indent dump() writes a single line, as a history of one summary per line needs.
  return summary.dump();
}

}  // namespace rtshost
