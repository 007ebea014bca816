#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

#include "platform/memory.h"

namespace platform {

namespace {

constexpr uintptr_t kPage = 4096;

}  // namespace

void AdviseLargePages(void* block, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  if (block == nullptr || bytes < kLargePage) return;
  // The advice applies to whole pages inside the block; the heap's bookkeeping around
  // it is left alone.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kPage - 1);
  if (end <= first) return;
  const int saved = errno;
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  errno = saved;
#else
  (void)block;
  (void)bytes;
#endif
}

void ReleasePages(void* block, size_t bytes) {
  if (block == nullptr) return;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kPage - 1);
  if (end <= first) return;
  const int saved = errno;
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
  errno = saved;
}

}  // namespace platform
