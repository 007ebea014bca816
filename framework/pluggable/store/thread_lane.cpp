/*
 * Numbers threads from a shared counter at their first call, keeps the number thread-local and
 * reduces it modulo the lane count.
 */
#include "pluggable/store/thread_lane.h"

#include <atomic>

namespace rts {

unsigned ThreadLane(unsigned lanes) {
  constexpr unsigned kUnassigned = ~0u;
  static std::atomic<unsigned> next{0};
  static thread_local unsigned turn = kUnassigned;
  if (turn == kUnassigned) turn = next.fetch_add(1, std::memory_order_relaxed);
  return turn % lanes;
}

}  // namespace rts
