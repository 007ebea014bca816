// The platform layer's fault-injection seam (file operations and allocations), shared by
// both backends.
#include <atomic>

#include "platform/alloc_fault.h"
#include "platform/file_io.h"

namespace platform {
namespace fault {

namespace {

std::atomic<int> g_pending[static_cast<int>(FileOp::kCount)];
std::atomic<int> g_pendingAllocations[static_cast<int>(AllocSite::kCount)];

// Consumes one pending failure; false when none is left.
bool TakeOne(std::atomic<int>& pending) {
  int left = pending.load();
  while (left > 0) {
    if (pending.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace

void FailNext(FileOp op, int times) { g_pending[static_cast<int>(op)].store(times); }

void ClearAll() {
  for (auto& pending : g_pending) pending.store(0);
  for (auto& pending : g_pendingAllocations) pending.store(0);
}

bool ShouldFail(FileOp op) { return TakeOne(g_pending[static_cast<int>(op)]); }

void FailNextAllocation(AllocSite site, int times) { g_pendingAllocations[static_cast<int>(site)].store(times); }

bool ShouldFailAllocation(AllocSite site) { return TakeOne(g_pendingAllocations[static_cast<int>(site)]); }

}  // namespace fault
}  // namespace platform
