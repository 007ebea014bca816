#include "pluggable/store/table_lock.h"

unsigned CTableLock::LockStripeOf(uint32_t hash) {
  for (;;) {
    // Read before the stripe is held, so it may be stale: checked again under it.
    const uint32_t mask = m_stripeMask.load(std::memory_order_relaxed);
    const unsigned stripe = hash & mask;
    m_stripes[stripe].Enter();
    if (m_stripeMask.load(std::memory_order_relaxed) == mask) return stripe;
    m_stripes[stripe].Leave();
  }
}

void CTableLock::Lock() {
  for (platform::Lock& stripe : m_stripes) stripe.Enter();
}

void CTableLock::Unlock() {
  for (unsigned s = kHtStripes; s-- > 0;) m_stripes[s].Leave();
}
