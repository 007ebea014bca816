/*
 * Reads the counters that the event pump and the decider keep and renders them three ways: a
 * progress line that overwrites itself, a block of summary text, and one JSON object. SummaryLines
 * builds a single list whose entries hold a label, a text and the JSON figures; PrintSummary and
 * SummaryJson both start from that list, so a new figure is added in one place. The counters are
 * atomics loaded one by one without a lock, so a reading taken while the threads run is a close
 * picture, while one taken after they have stopped is exact.
 */
#include "rtscache_onaccess/onaccess_report.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/text.h"
#include "rtscache/rtscache_version.h"
#include "rtscache_host/report_text.h"

namespace rtsonaccess {

namespace {

// Relaxed order is enough because each counter is shown on its own: the value is never torn, but
// two counters read one after the other may belong to slightly different moments.
uint64_t Get(const std::atomic<uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

using rtshost::Format;

std::string Number(uint64_t value) { return std::to_string(value); }

// Takes microseconds and keeps all of them in the three decimals: 1234 becomes "1.234 ms".
std::string Milliseconds(uint64_t us) { return Format("%.3f ms", static_cast<double>(us) / 1000.0); }

// Whether the shipped test signatures answered, and until when: the system's database
// that took their place is the one followed from then on.
std::string ShippedSignaturesText(const OnAccessReport& report) {
  // An empty folder is the sign that the signatures did not stand in, so the replacement count is
  // not looked at.
  if (report.shippedStoodInFor.empty()) return "not in use";
  // The folder goes through ShownNameUtf8 for the text only; the JSON figure in SummaryLines
  // carries the unaltered string.
  const std::string folder = platform::ShownNameUtf8(platform::Utf8ToUtf16(report.shippedStoodInFor));
  if (report.shippedReplaced == 0)
    return "in place of the system's database in " + folder + " to the end (it held none)";
  return "in place of the system's database in " + folder + " until it held one: replaced " +
         Number(report.shippedReplaced) + (report.shippedReplaced == 1 ? " time" : " times") + ", " + folder +
         " followed from then on";
}

}  // namespace

// The text starts with a carriage return and ends in three spaces, which cover the tail of a
// previous line that was up to three characters longer. The default answers are the sum of three
// causes: 2 by deadline, 1 by overload and 0 by error show as "3 by default".
std::string ProgressLine(const PumpCounters& pump, const DecisionCounters& decisions, double eventsPerSecond) {
  return "\r" + Format("%.0f", eventsPerSecond) + " events/s, " + Number(Get(decisions.scansRun)) + " scanned, " +
         Number(Get(decisions.scansSpared)) + " spared, " + Number(Get(pump.denied)) + " denied, " +
         Number(Get(pump.byDeadline) + Get(pump.byOverload) + Get(pump.byError)) + " by default, queue " +
         Number(Get(pump.queueDepth)) + ", slowest " + Milliseconds(Get(pump.slowestAnswerUs)) + "   ";
}

// Each entry pairs the words for people with the figures for programs, and the two may differ in
// form: a rate of 0.75 reads "75.00 %" in the text and stays 0.75 in the JSON. The keys of all
// entries end up in one object, so a new key must differ from those of the other lines. The double
// braces matter: nlohmann::json makes an object from a list of pairs, but json{"denied", 5} with
// single braces would be an array.
std::vector<rtshost::SummaryLine> SummaryLines(const OnAccessReport& report) {
  using nlohmann::json;
  // Both pointers start as null in OnAccessReport and are followed here without a test, so the
  // caller sets them first, and the counters must outlive this call.
  const PumpCounters& pump = *report.pump;
  const DecisionCounters& decisions = *report.decisions;
  const uint64_t events = Get(pump.events);
  // The same three causes as in ProgressLine, added once so that text and JSON give one total.
  const uint64_t byDefault = Get(pump.byDeadline) + Get(pump.byOverload) + Get(pump.byError);
  const uint64_t asked = Get(decisions.asked);
  // With no file asked about, the text shows "-" in place of a percentage, while the JSON still
  // carries what HitRate returned.
  const double roundedRate = rtshost::HitRate(Get(decisions.scansSpared), asked);
  const uint64_t timed = Get(pump.answersTimed);
  // Whole microseconds, rounded down: 10 us over 4 answers gives 2. The test avoids a division by
  // zero; the text then shows "-" and the JSON 0.
  const uint64_t meanUs = timed == 0 ? 0 : Get(pump.answerUsTotal) / timed;
  // A run of no measurable length gives 0 and not a division by zero. The JSON figure is floored:
  // 1000 events in 3 seconds become 333.
  const double perSecond = report.seconds > 0 ? static_cast<double>(events) / report.seconds : 0.0;
  // Read once because two lines show it, "files found" and "denied", and they must agree.
  const uint64_t found = Get(decisions.found);
  // A negative cacheFileAfter stands for no file: the text says "not written", but the JSON gives
  // 0 bytes, so a reader of the JSON cannot tell a missing file from an empty one by that key.
  return {
      {"events", Number(events) + " (" + rtshost::PerSecond(events, report.seconds) + " per second)",
       json{{"events", events}, {"events_per_second", std::floor(perSecond)}}},
      {"opens",
       Number(Get(pump.opens)) + " beneath the folders (elsewhere " + Number(Get(pump.outside)) + ", by this process " +
           Number(Get(pump.ownOpens)) + ")",
       json{{"opens", Get(pump.opens)}, {"opens_outside", Get(pump.outside)}, {"own_opens", Get(pump.ownOpens)}}},
      {"scans run", Number(Get(decisions.scansRun)) + " (" + rtshost::MiB(Get(decisions.bytesScanned)) + ")",
       json{{"scans_run", Get(decisions.scansRun)}, {"bytes_scanned", Get(decisions.bytesScanned)}}},
      {"scans spared",
       Number(Get(decisions.scansSpared)) + " (hit rate " +
           (asked == 0 ? std::string("-") : Format("%.2f %%", roundedRate * 100)) + " of " + Number(asked) +
           " opens asked)",
       json{{"scans_spared", Get(decisions.scansSpared)}, {"files_asked", asked}, {"hit_rate", roundedRate}}},
      {"files found", Number(found) + (found == 0 ? std::string() : " (named in the messages and the state file)"),
       json{{"files_found", found}, {"found", rtshost::FoundJson(report.found)}}},
      {"denied", Number(Get(pump.denied)) + " (found " + Number(found) + ")", json{{"denied", Get(pump.denied)}}},
      {"by default",
       Number(byDefault) + " (deadline " + Number(Get(pump.byDeadline)) + ", overload " + Number(Get(pump.byOverload)) +
           ", error " + Number(Get(pump.byError)) + ")",
       json{{"by_default", byDefault},
            {"default_by_deadline", Get(pump.byDeadline)},
            {"default_by_overload", Get(pump.byOverload)},
            {"default_by_error", Get(pump.byError)}}},
      {"not judged",
       "limits reached " + Number(Get(decisions.limitsReached)) + " (not scanned again " +
           Number(Get(decisions.limitsRecalled)) + ": the same content, signatures and limits), engine errors " +
           Number(Get(decisions.scanErrors)) + " (the default answer, not recorded clean)",
       json{{"limits_reached", Get(decisions.limitsReached)},
            {"limits_recalled", Get(decisions.limitsRecalled)},
            {"scan_errors", Get(decisions.scanErrors)}}},
      {"new or changed",
       "new " + Number(Get(decisions.newFiles)) + ", changed " + Number(Get(decisions.changedFiles)) +
           ", stale records " + Number(Get(decisions.staleRecords)),
       json{{"new_files", Get(decisions.newFiles)},
            {"changed_files", Get(decisions.changedFiles)},
            {"stale_records", Get(decisions.staleRecords)}}},
      {"writes",
       Number(Get(decisions.writes)) + " events (sessions told " + Number(Get(decisions.writeSessions)) +
           ", write exceptions " + Number(Get(decisions.writeExceptions)) + ", opens scanned after a write " +
           Number(Get(decisions.writtenFiles)) + ")",
       json{{"write_events", Get(decisions.writes)},
            {"write_sessions", Get(decisions.writeSessions)},
            {"write_exceptions", Get(decisions.writeExceptions)},
            {"opens_scanned_after_write", Get(decisions.writtenFiles)}}},
      {"not recorded",
       "changed in scan " + Number(Get(decisions.changedInScan)) + ", too recent " + Number(Get(decisions.tooRecent)) +
           ", written in scan " + Number(Get(decisions.writtenInScan)),
       json{{"changed_during_scan", Get(decisions.changedInScan)},
            {"too_recent", Get(decisions.tooRecent)},
            {"written_during_scan", Get(decisions.writtenInScan)}}},
      {"not cacheable", Number(Get(decisions.notCacheable)), json{{"not_cacheable", Get(decisions.notCacheable)}}},
      {"unreadable", Number(Get(decisions.unreadable)), json{{"unreadable_files", Get(decisions.unreadable)}}},
      {"call failures",
       Number(Get(decisions.callFailures)) + " (answers refused by the kernel " + Number(Get(pump.answerFailures)) +
           ")",
       json{{"call_failures", Get(decisions.callFailures)}, {"answer_failures", Get(pump.answerFailures)}}},
      {"queue overflows",
       Number(Get(pump.overflows)) + " (every verdict forgotten " + Number(report.verdictsForgotten) + " times)",
       json{{"overflows", Get(pump.overflows)}, {"verdicts_forgotten", report.verdictsForgotten}}},
      {"ignore marks",
       Number(Get(pump.ignoreMarks)) + " placed (all dropped " + Number(Get(pump.ignoreFlushes)) + " times)",
       json{{"ignore_marks", Get(pump.ignoreMarks)}, {"ignore_flushes", Get(pump.ignoreFlushes)}}},
      {"deepest queue", Number(Get(pump.deepestQueue)), json{{"deepest_queue", Get(pump.deepestQueue)}}},
      {"answer time",
       "slowest " + Milliseconds(Get(pump.slowestAnswerUs)) + ", mean " +
           (timed == 0 ? std::string("-") : Milliseconds(meanUs)),
       json{{"slowest_answer_us", Get(pump.slowestAnswerUs)}, {"mean_answer_us", meanUs}}},
      {"cache file",
       report.cacheFile + " (" +
           (report.cacheFileAfter < 0 ? std::string("not written") : std::to_string(report.cacheFileAfter) + " bytes") +
           ", stop notification " + rtshost::Hex(report.stopResult) + ")",
       json{{"cache_file", report.cacheFile},
            {"cache_file_bytes", report.cacheFileAfter < 0 ? 0 : report.cacheFileAfter},
            {"stop_result", report.stopResult}}},
      {"change index", Number(report.indexEntries) + (report.indexSaved ? " files, saved" : " files, NOT saved"),
       json{{"change_index_files", report.indexEntries}, {"change_index_saved", report.indexSaved}}},
      {"engine", report.engine, json{{"engine", report.engine}}},
      {"shipped signatures", ShippedSignaturesText(report),
       json{{"shipped_signatures_stood_in_for", report.shippedStoodInFor},
            {"shipped_signatures_replaced", report.shippedReplaced}}},
  };
}

// Neither locks nor flushes the stream: RunOnAccess holds the console lock around the call and
// flushes afterwards.
void PrintSummary(std::ostream& out, const OnAccessReport& report) {
  out << "rtscache-onaccess: stopped after " << rtshost::Seconds(report.seconds) << "\n";
  rtshost::PrintSummaryLines(out, SummaryLines(report));
}

// Calls SummaryLines afresh, so its figures match the printed summary only if the counters stand
// still between the two; RunOnAccess stops the pump before either. Strings placed in the report
// must be valid UTF-8, or dump() throws.
std::string SummaryJson(const OnAccessReport& report, int code) {
  // The time is when the summary is made, not when the run began; wall_seconds gives the length.
  nlohmann::json summary = {
      {"time", platform::UtcNowText("%Y-%m-%dT%H:%M:%SZ")},
      {"program", "rtscache-onaccess"},
      {"host_version", RTS_VERSION_STRING},
      {"wall_seconds", report.seconds},
  };
  rtshost::AddSummaryFigures(SummaryLines(report), &summary);
  // False only when a save was expected and did not happen; a run whose settings save nothing
  // reports true.
  summary["save_ok"] = !report.saveExpected || report.saved;
  // The code as known before this text is written out: with --json, RunOnAccess can still turn
  // kExitOk into kExitOutputClosed if writing it fails.
  summary["exit_code"] = code;
  // Without an indent argument dump() puts no line breaks in, which the one-line history needs.
  return summary.dump();
}

}  // namespace rtsonaccess
