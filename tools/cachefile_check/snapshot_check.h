// Checks a decrypted snapshot image field by field, in the order and with the checks of
// the plug-in's loader, as far as they do not depend on the running plug-in's settings
// (its bucket depth, threshold mode, pattern type and pattern version are shown, not
// compared).
#pragma once

#include <cstdint>

#include "cachefile_check/check_report.h"

namespace rtsinspect {

void CheckSnapshot(const uint8_t* data, uint64_t size, Inspection* inspection);

}  // namespace rtsinspect
