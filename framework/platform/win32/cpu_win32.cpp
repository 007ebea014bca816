/*
 * Counts the processors in this process's affinity mask, and answers 1 when the mask is
 * unavailable or empty.
 */
#include "platform/cpu.h"
#include "platform/win32/win32_api.h"

namespace platform {

unsigned UsableCpuCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    // Each round clears the lowest set bit: 1011 takes three.
    for (DWORD_PTR mask = process; mask != 0; mask &= mask - 1) ++count;
  }
  return count > 0 ? count : 1u;
}

}  // namespace platform
