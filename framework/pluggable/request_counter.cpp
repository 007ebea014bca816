/*
 * Counts requests in and out, each in the slot ThreadLane picks for the thread.
 */
#include "pluggable/request_counter.h"

#include "pluggable/store/thread_lane.h"

void CRequestCounter::Enter() { m_slots[rts::ThreadLane(kSlots)].count.fetch_add(1, std::memory_order_seq_cst); }

void CRequestCounter::Leave() { m_slots[rts::ThreadLane(kSlots)].count.fetch_sub(1, std::memory_order_seq_cst); }
