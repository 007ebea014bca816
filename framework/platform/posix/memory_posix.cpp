#include <sys/mman.h>

#include <cstdint>

#include "platform/memory.h"

namespace platform {

namespace {

constexpr uintptr_t kPage = 4096;

// Advice applies to the whole pages inside the block only: the heap's bookkeeping
// around it is left alone. Best effort: a refusal changes nothing.
void AdviseInnerPages(void* block, size_t bytes, int advice) {
  if (block == nullptr) return;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kPage - 1);
  if (end <= first) return;
  ::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

}  // namespace

void AdviseLargePages(void* block, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr size_t kLargePage = size_t{2} << 20;
  if (bytes >= kLargePage) AdviseInnerPages(block, bytes, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void ReleasePages(void* block, size_t bytes) { AdviseInnerPages(block, bytes, MADV_DONTNEED); }

}  // namespace platform
