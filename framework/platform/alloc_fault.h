// Test seam for the allocations that the record store and the cache file must survive
// failing: the next allocations of one kind fail as an exhausted heap would, without
// mocks in the code that makes them. Shared by both backends, like the file seam of
// platform/file_io.h, whose fault::ClearAll clears these too.
#pragma once

namespace platform {
namespace fault {

enum class AllocSite {
  kRecordPool,     // a chunk of the record pool
  kSnapshotImage,  // growing the in-memory snapshot image of a save
  kCryptoBuffer,   // the output block of a copying encryption or decryption
  kFileBuffer,     // the buffer of a whole-file read
  kCount
};

// The next `times` allocations of the kind fail.
void FailNextAllocation(AllocSite site, int times = 1);
// Called where the allocation is made: true when it is to fail (and consumes it).
bool ShouldFailAllocation(AllocSite site);

}  // namespace fault
}  // namespace platform
