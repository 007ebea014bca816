// How a run ends: its exit code from what happened, the words for it, and the summary
// as one JSON object (for --json and WORK/history.jsonl, run_history.h).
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

// The summary as one line of JSON: the figures of the text summary's lines, the time,
// the version and the exit code.
std::string SummaryJson(const RunReport& report, int code);

}  // namespace rtshost
