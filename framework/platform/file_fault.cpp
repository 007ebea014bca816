// The platform layer's fault-injection seam, one table that both backends consult:
// pending failures of file operations and allocations, and the folders whose listing
// fails.
#include <atomic>
#include <set>
#include <string>

#include "platform/alloc_fault.h"
#include "platform/file_io.h"
#include "platform/file_walk.h"
#include "platform/mutex.h"

namespace platform {
namespace fault {

namespace {

struct FaultTable {
  std::atomic<int> pendingFileOps[static_cast<int>(FileOp::kCount)] = {};
  std::atomic<int> pendingAllocations[static_cast<int>(AllocSite::kCount)] = {};
  Mutex listingMutex;
  std::set<std::u16string> failedListings RTS_GUARDED_BY(listingMutex);  // folders as the tests name them
};

FaultTable g_table;

// Consumes one pending failure; false when none is left.
bool TakeOne(std::atomic<int>& pending) {
  int left = pending.load();
  while (left > 0) {
    if (pending.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace

void FailNext(FileOp op, int times) { g_table.pendingFileOps[static_cast<int>(op)].store(times); }

void ClearAll() {
  for (auto& pending : g_table.pendingFileOps) pending.store(0);
  for (auto& pending : g_table.pendingAllocations) pending.store(0);
  ClearListingFaults();
}

bool ShouldFail(FileOp op) { return TakeOne(g_table.pendingFileOps[static_cast<int>(op)]); }

void FailNextAllocation(AllocSite site, int times) { g_table.pendingAllocations[static_cast<int>(site)].store(times); }

bool ShouldFailAllocation(AllocSite site) { return TakeOne(g_table.pendingAllocations[static_cast<int>(site)]); }

void FailListing(const std::u16string& folder) {
  MutexLock guard(g_table.listingMutex);
  g_table.failedListings.insert(folder);
}

void ClearListingFaults() {
  MutexLock guard(g_table.listingMutex);
  g_table.failedListings.clear();
}

bool ShouldFailListing(const std::u16string& folder) {
  MutexLock guard(g_table.listingMutex);
  return g_table.failedListings.count(folder) != 0;
}

}  // namespace fault
}  // namespace platform
