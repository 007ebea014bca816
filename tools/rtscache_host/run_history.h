// WORK/history.jsonl: each run of either host appends its JSON summary there as one
// line, so runs can be compared over time (scripts/plot-history reads it).
#pragma once

#include <ostream>
#include <string>

#include "rtscache_host/host_layout.h"

namespace rtshost {

// Appends the line to WORK/history.jsonl (created for the owner only); false with a
// message on err, starting with program, when it cannot.
bool AppendHistory(const HostLayout& layout, const std::string& line, std::ostream& err, const char* program);

}  // namespace rtshost
