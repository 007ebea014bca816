#include "rtscache_onaccess/onaccess_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/text.h"
#include "rtscache/rtscache_version.h"
#include "rtscache_host/host_summary.h"

namespace rtsonaccess {

namespace {

uint64_t Get(const std::atomic<uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

void Line(std::ostream& out, const char* label, const std::string& value) {
  char padded[32];
  std::snprintf(padded, sizeof(padded), "  %-20s ", label);
  out << padded << value << "\n";
}

std::string Number(uint64_t value) { return std::to_string(value); }

std::string Milliseconds(uint64_t us) { return Format("%.3f ms", static_cast<double>(us) / 1000.0); }

}  // namespace

std::string ProgressLine(const PumpCounters& pump, const DecisionCounters& decisions, double eventsPerSecond) {
  return "\r" + Format("%.0f", eventsPerSecond) + " events/s, " + Number(Get(decisions.scansRun)) + " scanned, " +
         Number(Get(decisions.scansSpared)) + " spared, " + Number(Get(pump.denied)) + " denied, " +
         Number(Get(pump.byDeadline) + Get(pump.byOverload) + Get(pump.byError)) + " by default, queue " +
         Number(Get(pump.queueDepth)) + ", slowest " + Milliseconds(Get(pump.slowestAnswerUs)) + "   ";
}

void PrintSummary(std::ostream& out, const OnAccessReport& report) {
  const PumpCounters& pump = *report.pump;
  const DecisionCounters& decisions = *report.decisions;
  const uint64_t events = Get(pump.events);
  const uint64_t byDefault = Get(pump.byDeadline) + Get(pump.byOverload) + Get(pump.byError);
  out << "rtscache-onaccess: stopped after " << rtshost::Seconds(report.seconds) << "\n";
  Line(out, "events",
       Number(events) + " (" +
           (report.seconds > 0 ? Format("%.0f", static_cast<double>(events) / report.seconds) : std::string("-")) +
           " per second)");
  Line(out, "opens",
       Number(Get(pump.opens)) + " beneath the folders (elsewhere " + Number(Get(pump.outside)) + ", by this process " +
           Number(Get(pump.ownOpens)) + ")");
  Line(out, "scans run",
       Number(Get(decisions.scansRun)) + " (" + Format("%.1f MiB", Get(decisions.bytesScanned) / (1024.0 * 1024.0)) +
           ")");
  Line(out, "scans spared", Number(Get(decisions.scansSpared)));
  Line(out, "denied", Number(Get(pump.denied)) + " (test signature found " + Number(Get(decisions.infected)) + ")");
  Line(out, "by default",
       Number(byDefault) + " (deadline " + Number(Get(pump.byDeadline)) + ", overload " + Number(Get(pump.byOverload)) +
           ", error " + Number(Get(pump.byError)) + ")");
  Line(out, "new or changed",
       "new " + Number(Get(decisions.newFiles)) + ", changed " + Number(Get(decisions.changedFiles)) +
           ", stale records " + Number(Get(decisions.staleRecords)));
  Line(out, "writes",
       Number(Get(decisions.writes)) + " events (sessions told " + Number(Get(decisions.writeSessions)) +
           ", write exceptions " + Number(Get(decisions.writeExceptions)) + ", opens scanned after a write " +
           Number(Get(decisions.writtenFiles)) + ")");
  Line(out, "not recorded",
       "changed in scan " + Number(Get(decisions.changedInScan)) + ", too recent " + Number(Get(decisions.tooRecent)) +
           ", written in scan " + Number(Get(decisions.writtenInScan)));
  Line(out, "not cacheable", Number(Get(decisions.notCacheable)));
  Line(out, "unreadable", Number(Get(decisions.unreadable)));
  Line(out, "call failures",
       Number(Get(decisions.callFailures)) + " (answers refused by the kernel " + Number(Get(pump.answerFailures)) +
           ")");
  Line(out, "queue overflows",
       Number(Get(pump.overflows)) + " (every verdict forgotten " + Number(report.verdictsForgotten) + " times)");
  Line(out, "ignore marks",
       Number(Get(pump.ignoreMarks)) + " placed (all dropped " + Number(Get(pump.ignoreFlushes)) + " times)");
  Line(out, "deepest queue", Number(Get(pump.deepestQueue)));
  const uint64_t timed = Get(pump.answersTimed);
  Line(out, "answer time",
       "slowest " + Milliseconds(Get(pump.slowestAnswerUs)) + ", mean " +
           (timed == 0 ? std::string("-") : Milliseconds(Get(pump.answerUsTotal) / timed)));
  Line(out, "cache file",
       platform::ShownBytes(report.cacheFile) + " (" +
           (report.cacheFileAfter < 0 ? std::string("not written") : std::to_string(report.cacheFileAfter) + " bytes") +
           ", stop notification " + rtshost::Hex(report.stopResult) + ")");
  Line(out, "change index", Number(report.indexEntries) + (report.indexSaved ? " files, saved" : " files, NOT saved"));
}

std::string SummaryJson(const OnAccessReport& report, int code) {
  const PumpCounters& pump = *report.pump;
  const DecisionCounters& decisions = *report.decisions;
  const uint64_t asked = Get(decisions.asked);
  const double hitRate =
      asked == 0 ? 0.0 : static_cast<double>(Get(decisions.scansSpared)) / static_cast<double>(asked);
  const nlohmann::json summary = {
      {"time", platform::UtcNowText("%Y-%m-%dT%H:%M:%SZ")},
      {"program", "rtscache-onaccess"},
      {"host_version", RTS_VERSION_STRING},
      {"wall_seconds", report.seconds},
      {"events", Get(pump.events)},
      {"opens", Get(pump.opens)},
      {"files_asked", asked},
      {"scans_run", Get(decisions.scansRun)},
      {"scans_spared", Get(decisions.scansSpared)},
      {"hit_rate", std::floor(hitRate * 10000) / 10000},
      {"bytes_scanned", Get(decisions.bytesScanned)},
      {"denied", Get(pump.denied)},
      {"default_by_deadline", Get(pump.byDeadline)},
      {"default_by_overload", Get(pump.byOverload)},
      {"default_by_error", Get(pump.byError)},
      {"overflows", Get(pump.overflows)},
      {"verdicts_forgotten", report.verdictsForgotten},
      {"deepest_queue", Get(pump.deepestQueue)},
      {"slowest_answer_us", Get(pump.slowestAnswerUs)},
      {"new_files", Get(decisions.newFiles)},
      {"changed_files", Get(decisions.changedFiles)},
      {"unreadable_files", Get(decisions.unreadable)},
      {"cache_file", report.cacheFile},
      {"cache_file_bytes", report.cacheFileAfter < 0 ? 0 : report.cacheFileAfter},
      {"save_ok", !report.saveExpected || report.saved},
      {"exit_code", code},
  };
  return summary.dump();
}

}  // namespace rtsonaccess
