#include "platform/memory.h"

namespace platform {

// Large pages on Windows need a privilege and memory reserved for them up front; the
// heap's blocks keep the normal pages.
void AdviseLargePages(void* block, size_t bytes) {
  (void)block;
  (void)bytes;
}

// Heap blocks are the heap's to decommit; their pages stay until the block is freed.
void ReleasePages(void* block, size_t bytes) {
  (void)block;
  (void)bytes;
}

}  // namespace platform
