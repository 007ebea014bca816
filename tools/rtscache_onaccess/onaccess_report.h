// What rtscache-onaccess prints: the progress line while it runs and the summary when
// it stops.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "rtscache_host/found_report.h"
#include "rtscache_host/summary_lines.h"
#include "rtscache_onaccess/access_decider.h"
#include "rtscache_onaccess/event_pump.h"

namespace rtsonaccess {

struct OnAccessReport {
  double seconds = 0;
  const PumpCounters* pump = nullptr;
  const DecisionCounters* decisions = nullptr;
  uint64_t verdictsForgotten = 0;  // times every verdict was forgotten (overflow, full tracker)
  std::string cacheFile;
  int64_t cacheFileBefore = -1;
  int64_t cacheFileAfter = -1;
  int32_t stopResult = 0;
  bool saveExpected = false;  // the settings save the cache file at stop
  bool saved = false;         // a new cache file took the old one's place
  uint64_t indexEntries = 0;
  bool indexSaved = false;
  std::string engine;                     // the engine that judged, or why it did not load
  std::vector<rtshost::FoundFile> found;  // the latest found files, at most kFoundKept
  // The system's folder the shipped test signatures stood in for at the start (empty:
  // they did not), and the times its database replaced them while running (0 or 1).
  std::string shippedStoodInFor;
  uint64_t shippedReplaced = 0;
};

// Found files the report and the state file name (the count is of every one).
constexpr size_t kFoundKept = 20;

// No line end: the next one overwrites it with a carriage return. eventsPerSecond is
// the rate since the last line.
std::string ProgressLine(const PumpCounters& pump, const DecisionCounters& decisions, double eventsPerSecond);
// The summary's lines with their figures: the text and the JSON are made from them.
std::vector<rtshost::SummaryLine> SummaryLines(const OnAccessReport& report);
void PrintSummary(std::ostream& out, const OnAccessReport& report);
// The summary as one line of JSON (for --json and WORK/history.jsonl), with the keys
// rtscache-host's has where they mean the same.
std::string SummaryJson(const OnAccessReport& report, int code);

}  // namespace rtsonaccess
