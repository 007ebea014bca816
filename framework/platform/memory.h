// Hints to the system about large blocks of memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Asks for the block to be backed by large pages where the system gives them without
// privileges (Linux's transparent huge pages): a block of hundreds of megabytes is
// then faulted in a few hundred steps instead of tens of thousands, and its random
// reads miss the address translation cache far less. Changes nothing else; a no-op
// for blocks smaller than a large page and where there are none.
void AdviseLargePages(void* block, size_t bytes);

// Gives the memory of the whole pages inside the block back to the system, for a block
// the caller is done with in part (a file image parsed from its start); the block stays
// the caller's, and what the released pages read afterwards is undefined. A no-op where
// the system cannot do it for heap blocks.
void ReleasePages(void* block, size_t bytes);

// Asks the cache for the line holding the address, to be read or to be written soon.
// A hint only: any address may be given, a stale or unmapped one included; nothing is
// read and no fault can follow.
inline void PrefetchForRead(const void* address) { __builtin_prefetch(address, 0); }
inline void PrefetchForWrite(const void* address) { __builtin_prefetch(address, 1); }

// The same for every cache line that holds a byte of [address, address + bytes).
inline void PrefetchRange(const void* address, size_t bytes, bool forWrite) {
  constexpr uintptr_t kLine = 64;
  const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(kLine - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(address) + bytes;
  for (uintptr_t line = first; line < end; line += kLine) {
    if (forWrite) {
      PrefetchForWrite(reinterpret_cast<const void*>(line));
    } else {
      PrefetchForRead(reinterpret_cast<const void*>(line));
    }
  }
}

}  // namespace platform
