// Hints to the system about large blocks of memory.
#pragma once

#include <cstddef>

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

}  // namespace platform
