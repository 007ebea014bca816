// What a test or a benchmark reads of a record store, under the locks the store's
// contract asks for (table_lock.h): the thread-safety build checks tests too, and a test
// reading beside a running store must not race it.
#pragma once

#include <boost/pool/pool.hpp>
#include <cstdint>

#include "pluggable/store/cache_context.h"

namespace rtstest {

// A slot's table with every stripe of its lock held while the view lives (to the end of
// the full expression for a temporary): `LockedTable(ctx.Tables[0])->items`. Never two
// at once, nor a store operation while one lives: the lock is not entered twice.
class LockedTable {
 public:
  explicit LockedTable(RtsTableSlot& slot) : m_guard(slot.Lock), m_table(slot.Table()) {}
  LockedTable(const LockedTable&) = delete;
  LockedTable& operator=(const LockedTable&) = delete;

  HashTable* operator->() const { return m_table; }
  operator HashTable*() const { return m_table; }  // NOLINT(google-explicit-constructor): a view of the pointer

 private:
  CLockGuard<CTableLock> m_guard;
  HashTable* m_table;
};

// Records in the slot's table; 0 when there is no table.
inline uint32_t TableItems(RtsTableSlot& slot) {
  const LockedTable table(slot);
  return table == nullptr ? 0u : table->items;
}

// The pool goes after the tables were freed (FreeCacheTable), as the module's shutdown does.
inline void DeletePool(RTS_CacheContext& ctx) {
  CLockGuard guard(ctx.PoolLock);
  delete ctx.pObjectPool;
  ctx.pObjectPool = nullptr;
}

// The pool pointer, read under its lock (a test that checks the store was shut down).
inline RtsObjectPool* PoolOf(RTS_CacheContext& ctx) {
  CLockGuard guard(ctx.PoolLock);
  return ctx.pObjectPool;
}

}  // namespace rtstest
