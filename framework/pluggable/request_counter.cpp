#include "pluggable/request_counter.h"

#include <atomic>

namespace {

constexpr unsigned kUnassigned = ~0u;

// Threads take slots in turn at their first request.
unsigned ThreadSlot(unsigned slots) {
  static std::atomic<unsigned> next{0};
  static thread_local unsigned slot = kUnassigned;
  if (slot == kUnassigned) slot = next.fetch_add(1, std::memory_order_relaxed) % slots;
  return slot;
}

}  // namespace

void CRequestCounter::Enter() { platform::InterlockedIncrement32(&m_slots[ThreadSlot(kSlots)].count); }

void CRequestCounter::Leave() { platform::InterlockedDecrement32(&m_slots[ThreadSlot(kSlots)].count); }
