/*
 * Routes global new and delete through malloc and free, counting a request before it can be
 * refused; size zero becomes one byte, as malloc(0) may return null.
 */
#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace rtstest {
bool g_countAllocations = false;
int g_allocations = 0;
bool g_refuseAllocations = false;
}  // namespace rtstest

void* operator new(std::size_t size) {
  if (rtstest::g_countAllocations) ++rtstest::g_allocations;
  if (rtstest::g_refuseAllocations) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
