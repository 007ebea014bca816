// The count of requests in flight, kept in slots on cache lines of their own: every
// request enters and leaves it, and a single shared word bounced between the cores of
// the scan threads on each call. A thread always counts in the same slot.
#pragma once

#include <cstdint>

#include "platform/atomic.h"

class CRequestCounter {
 public:
  CRequestCounter() = default;
  CRequestCounter(const CRequestCounter&) = delete;
  CRequestCounter& operator=(const CRequestCounter&) = delete;

  // Interlocked, as a full barrier: a request counted before the service reads its
  // state is seen by a shutdown that changed that state before reading Total().
  void Enter();
  void Leave();
  // Inline: tests read it through a service object they got from the exports.
  int32_t Total() const {
    int32_t total = 0;
    for (Slot& slot : m_slots) total += platform::InterlockedRead32(&slot.count);
    return total;
  }

 private:
  static constexpr unsigned kSlots = 16;
  struct alignas(64) Slot {
    volatile int32_t count = 0;
  };
  mutable Slot m_slots[kSlots];
};

// Counts a request in flight for the lifetime of the scope.
class CInFlight {
 public:
  explicit CInFlight(CRequestCounter& counter) : m_counter(counter) { m_counter.Enter(); }
  ~CInFlight() { m_counter.Leave(); }
  CInFlight(const CInFlight&) = delete;
  CInFlight& operator=(const CInFlight&) = delete;

 private:
  CRequestCounter& m_counter;
};
