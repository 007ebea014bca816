// The plug-in's own snapshot reader over the image, in a record store set up as the
// image's header says (its bucket depth, threshold mode and pattern type; the newest
// engine, so that a history ahead of the engine is not held against the file). What
// this reader loads is a valid cache file; what it refuses is damaged. The inspector's
// own walk only says where and why.
#pragma once

#include <cstdint>

#include "cachefile_check/check_report.h"

namespace rtsinspect {

// Runs the reader when the header can be set up for (a bucket depth of at least 1),
// and makes its verdict the inspection's: a refusal the walk did not find fails the
// inspection; a walk's error the reader does not share becomes a warning.
void CheckWithLoader(const uint8_t* data, uint64_t size, Inspection* inspection);

}  // namespace rtsinspect
