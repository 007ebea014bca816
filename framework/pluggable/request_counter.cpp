#include "pluggable/request_counter.h"

#include "pluggable/store/thread_lane.h"

unsigned CRequestCounter::Enter() {
  const unsigned slot = rts::ThreadLane(kSlots);
  m_slots[slot].count.fetch_add(1, std::memory_order_seq_cst);
  return slot;
}

void CRequestCounter::Leave(unsigned slot) { m_slots[slot].count.fetch_sub(1, std::memory_order_seq_cst); }
