// Checks a binary table dump (CacheHash0..2 of the diagnostic dump): the record count,
// the snapshot signature, the records and the end mark, with nothing after it.
#pragma once

#include <cstdint>

#include "cachefile_check/check_report.h"

namespace rtsinspect {

void CheckTableDump(const uint8_t* data, uint64_t size, Inspection* inspection);

}  // namespace rtsinspect
