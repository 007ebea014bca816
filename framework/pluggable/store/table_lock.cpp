#include "pluggable/store/table_lock.h"

// The stripe locks are chosen at run time: the analysis sees the table's capability in
// the declarations, and these bodies take and leave the stripes underneath it.
unsigned CTableLock::LockStripeOf(uint32_t hash) RTS_NO_THREAD_SAFETY_ANALYSIS {
  for (;;) {
    // Read before the stripe is held, so it may be stale: checked again under it.
    const uint32_t mask = m_stripeMask.load(std::memory_order_relaxed);
    const unsigned stripe = hash & mask;
#ifdef RTS_COUNT_LOCK_WAITS
    WaitCount& count = m_waitCounts[stripe];
    if (count.held.load(std::memory_order_relaxed)) count.waits.fetch_add(1, std::memory_order_relaxed);
    m_stripes[stripe].Enter();
    count.held.store(true, std::memory_order_relaxed);
    count.takes.fetch_add(1, std::memory_order_relaxed);
#else
    m_stripes[stripe].Enter();
#endif
    if (m_stripeMask.load(std::memory_order_relaxed) == mask) return stripe;
    UnlockStripe(stripe);
  }
}

void CTableLock::Lock() RTS_NO_THREAD_SAFETY_ANALYSIS {
  for (platform::Lock& stripe : m_stripes) stripe.Enter();
}

void CTableLock::Unlock() RTS_NO_THREAD_SAFETY_ANALYSIS {
  for (unsigned s = kHtStripes; s-- > 0;) m_stripes[s].Leave();
}
