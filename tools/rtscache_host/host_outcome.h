// How a run ends: its exit code from what happened, the words for it, and the summary
// as one JSON object (for --json and WORK/history.jsonl).
#pragma once

#include <ostream>
#include <string>

#include "rtscache_host/host_layout.h"
#include "rtscache_host/host_summary.h"

namespace rtshost {

// The ExitCode of a finished run (or 128 + the stop signal), given whether its output
// could still be written.
int OutcomeCode(const RunReport& report, bool outputWritable);

// A message on err for every outcome but a plain success.
void TellOutcome(const RunReport& report, int code, const HostLayout& layout, std::ostream& err);

// The summary as one line of JSON: the counts, times and sizes of the text summary,
// the cache file's fate and the exit code.
std::string SummaryJson(const RunReport& report, int code);

// Appends the line to WORK/history.jsonl (created for the owner only); false with a
// message on err, starting with program, when it cannot.
bool AppendHistory(const HostLayout& layout, const std::string& line, std::ostream& err,
                   const char* program = "rtscache-host");

}  // namespace rtshost
