#include "pluggable/request_counter.h"

#include "pluggable/store/thread_lane.h"

void CRequestCounter::Enter() { platform::InterlockedIncrement32(&m_slots[rts::ThreadLane(kSlots)].count); }

void CRequestCounter::Leave() { platform::InterlockedDecrement32(&m_slots[rts::ThreadLane(kSlots)].count); }
