/*
 * Finds a field of the process's status text by its line prefix, colon included, and resets the
 * peak through clear_refs.
 */
#include "memory_probe.h"

#include <fstream>
#include <sstream>
#include <string>

namespace rtsbench {

namespace {

int64_t StatusFieldKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size(), field) != 0) continue;
    std::istringstream value(line.substr(field.size()));
    int64_t kb = -1;
    value >> kb;
    return kb;
  }
  return -1;
}

}  // namespace

int64_t ResidentKb() { return StatusFieldKb("VmRSS:"); }

int64_t PeakResidentKb() { return StatusFieldKb("VmHWM:"); }

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The stream buffers the write, so a refusal by the kernel shows in the returned state only
  // after this flush.
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace rtsbench
