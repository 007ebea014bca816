// The lock of one record table: a lock per stripe of its buckets (kHtStripes, 1024), and one
// for what is table-wide (the insertion-order list through all entries and the table's
// counters), and their scoped guards.
//
// Lock order of the record store, everywhere:
//   1. stripe locks of one table (a table-wide operation: every stripe, ascending);
//   2. that table's list lock;
//   3. PoolLock.
// Never locks of two tables at once.
//
// What each operation holds (the hash table's contract, hash_table.h):
//   a look-up (ht_find, and the record it finds): its hash's stripe;
//   an insert, a removal, an eviction (ht_insert, ht_remove, ht_take_bucket): the stripe,
//     then the list lock;
//   purge, clear, save, dump, statistics, a table created or freed: every stripe
//     (Lock). Every user of the list lock holds a stripe first, so every stripe keeps
//     them out too: a table-wide operation does not take the list lock.
//
// One table lock per table serialised every look-up: eight scanner threads on one
// table queued at it, and the lock passed about 3 M calls/s. Look-ups of different
// stripes now run at once; the stripe's lock, like every platform lock, is on a cache
// line of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/lock.h"
#include "platform/thread_annotations.h"
#include "pluggable/store/hash_table.h"

// To the thread-safety analysis one capability, "the table": held by a stripe guard and
// by the whole-table lock alike (which stripe a hash takes is decided at run time, past
// what the analysis follows). The list lock is a capability of its own, taken after.
class RTS_CAPABILITY("table lock") CTableLock {
 public:
  CTableLock() = default;
  CTableLock(const CTableLock&) = delete;
  CTableLock& operator=(const CTableLock&) = delete;

  // Takes the stripe of the bucket `hash` selects in the table now in the slot; its
  // index, for UnlockStripe. Correct for any table published under this lock.
  unsigned LockStripeOf(uint32_t hash) RTS_ACQUIRE();
  void UnlockStripe(unsigned stripe) RTS_RELEASE() RTS_NO_THREAD_SAFETY_ANALYSIS {
#ifdef RTS_COUNT_LOCK_WAITS
    m_waitCounts[stripe].held.store(false, std::memory_order_relaxed);
#endif
    m_stripes[stripe].Leave();
  }
  void LockList() RTS_REQUIRES(this) RTS_ACQUIRE(m_list) { m_list.Enter(); }
  void UnlockList() RTS_RELEASE(m_list) { m_list.Leave(); }

  // The whole table: every stripe in ascending order.
  void Lock() RTS_ACQUIRE();
  void Unlock() RTS_RELEASE();

  // Before a table of this bucket mask is published in the slot the lock guards, with
  // every stripe held (Lock()).
  void SetBucketMask(uint32_t bucketMask) RTS_REQUIRES(this) {
    m_stripeMask.store(bucketMask & (kHtStripes - 1), std::memory_order_relaxed);
  }

#ifdef RTS_COUNT_LOCK_WAITS
  // Benchmark builds only (RTS_COUNT_LOCK_WAITS): stripe acquisitions (look-ups, inserts,
  // removals), and those that found the stripe held (a look at a flag its holder sets: a measure of
  // queueing, not an exact count).
  uint64_t StripeTakes() const { return SumCounts(&WaitCount::takes); }
  uint64_t StripeWaits() const { return SumCounts(&WaitCount::waits); }
#endif

 private:
#ifdef RTS_COUNT_LOCK_WAITS
  struct alignas(64) WaitCount {
    std::atomic<bool> held{false};
    std::atomic<uint64_t> takes{0};
    std::atomic<uint64_t> waits{0};
  };
  uint64_t SumCounts(std::atomic<uint64_t> WaitCount::*count) const {
    uint64_t sum = 0;
    for (const WaitCount& c : m_waitCounts) sum += (c.*count).load(std::memory_order_relaxed);
    return sum;
  }
  WaitCount m_waitCounts[kHtStripes];
#endif
  platform::Lock m_stripes[kHtStripes];
  platform::Lock m_list;  // after a stripe (LockList REQUIRES the table)
  // The stripe of a hash is hash AND this: bucket AND (kHtStripes - 1) for the table's
  // buckets. 0 (one stripe for all) until a table is published. Written only with every
  // stripe held, so it cannot change while a stripe is held.
  std::atomic<uint32_t> m_stripeMask{0};
};

// Holds the stripe of a hash's bucket: what a look-up needs.
class RTS_SCOPED_CAPABILITY CStripeGuard {
 public:
  CStripeGuard(CTableLock& lock, uint32_t hash) RTS_ACQUIRE(lock) : m_lock(lock), m_stripe(lock.LockStripeOf(hash)) {}
  ~CStripeGuard() RTS_RELEASE() { m_lock.UnlockStripe(m_stripe); }
  CStripeGuard(const CStripeGuard&) = delete;
  CStripeGuard& operator=(const CStripeGuard&) = delete;

 private:
  CTableLock& m_lock;
  unsigned m_stripe;
};

// Holds the stripe of a hash's bucket, then the list lock: what an insert or a removal
// needs.
class RTS_SCOPED_CAPABILITY CStripeListGuard {
 public:
  CStripeListGuard(CTableLock& lock, uint32_t hash) RTS_ACQUIRE(lock) RTS_NO_THREAD_SAFETY_ANALYSIS
      : m_stripe(lock, hash),
        m_lock(lock) {
    m_lock.LockList();
  }
  ~CStripeListGuard() RTS_RELEASE() RTS_NO_THREAD_SAFETY_ANALYSIS { m_lock.UnlockList(); }
  CStripeListGuard(const CStripeListGuard&) = delete;
  CStripeListGuard& operator=(const CStripeListGuard&) = delete;

 private:
  CStripeGuard m_stripe;
  CTableLock& m_lock;
};
