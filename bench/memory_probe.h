// This process's resident memory, from /proc/self/status, and a reset of its peak
// (/proc/self/clear_refs): the peak of one operation is VmHWM after it, once the peak
// was reset to the resident size before it. Linux only; elsewhere every value is -1.
#pragma once

#include <cstdint>

namespace rtsbench {

int64_t ResidentKb();
int64_t PeakResidentKb();
// False when the peak cannot be reset (the peak then covers the whole process life).
bool ResetPeakResident();

}  // namespace rtsbench
