// The count of requests in flight, kept in slots on cache lines of their own: every
// request enters and leaves it, and a single shared word bounced between the cores of
// the scan threads on each call. A thread always counts in the same slot.
#pragma once

#include <atomic>
#include <cstdint>

class CRequestCounter {
 public:
  CRequestCounter() = default;
  CRequestCounter(const CRequestCounter&) = delete;
  CRequestCounter& operator=(const CRequestCounter&) = delete;

  // Sequentially consistent, as the running flag is: a request counted before the
  // service reads its state is seen by a shutdown that changed that state before
  // reading Total(). Each side stores then loads, which acquire and release do not order.
  // Enter gives the slot it counted in, which Leave takes back: a thread's slot costs a
  // thread-local look-up, and each request would otherwise make it twice.
  unsigned Enter();
  void Leave(unsigned slot);
  // Inline: tests read it through a service object they got from the exports.
  int32_t Total() const {
    int32_t total = 0;
    for (const Slot& slot : m_slots) total += slot.count.load(std::memory_order_seq_cst);
    return total;
  }

 private:
  static constexpr unsigned kSlots = 16;
  struct alignas(64) Slot {
    std::atomic<int32_t> count{0};
  };
  Slot m_slots[kSlots];
};

// Counts a request in flight for the lifetime of the scope.
class CInFlight {
 public:
  explicit CInFlight(CRequestCounter& counter) : m_counter(counter), m_slot(counter.Enter()) {}
  ~CInFlight() { m_counter.Leave(m_slot); }
  CInFlight(const CInFlight&) = delete;
  CInFlight& operator=(const CInFlight&) = delete;

 private:
  CRequestCounter& m_counter;
  unsigned m_slot;
};
