// The record-store context: three record tables, each in a slot with its lock, the
// record pool and its lock, and the record store's settings. Settings are read without
// a lock by request threads, so they are atomics; every table and record is guarded by
// its slot's lock, in stripes of buckets (table_lock.h states what each operation holds
// and the lock order: a table's stripe, then its list lock, then PoolLock; never locks
// of two tables at once).
#pragma once

#include <atomic>
#include <boost/pool/poolfwd.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "pluggable/store/hash_table.h"
#include "pluggable/store/lock_event.h"
#include "pluggable/store/shared_text.h"
#include "pluggable/store/table_lock.h"
#include "rtscache/rtscache_cachefile.h"

// The record pool's blocks: from the heap, as large pages where the system has them
// (a look-up reads a record somewhere in hundreds of megabytes of them).
struct RtsPoolBlockAllocator {
  typedef std::size_t size_type;
  typedef std::ptrdiff_t difference_type;
  static char* malloc(size_type bytes);
  static void free(char* block);
};

using RtsObjectPool = boost::pool<RtsPoolBlockAllocator>;

constexpr int kRtsTableCount = 3;
constexpr int kRtsFileCopyTable = 2;

// One record table and the lock that guards it, its fields and its records. The
// table's address is written with every stripe of the lock held and read with any one
// of them; the analysis sees one capability for both (stripes are chosen by hash at
// run time, past what it follows).
class RtsTableSlot {
 public:
  RtsTableSlot() = default;
  RtsTableSlot(const RtsTableSlot&) = delete;
  RtsTableSlot& operator=(const RtsTableSlot&) = delete;

  // The table, or null. The lock orders every publication before this read, so a
  // relaxed load is enough.
  HashTable* Table() const RTS_REQUIRES(Lock) { return m_pTable.load(std::memory_order_relaxed); }

  // Without the lock, for the prefetch of a look-up only (ht_prefetch): the table's own
  // fields, set before it was published, are then seen complete. Nothing reached from
  // it may be read or written but under the lock. The one read the analysis is told
  // to let pass.
  const HashTable* Peek() const RTS_NO_THREAD_SAFETY_ANALYSIS { return m_pTable.load(std::memory_order_acquire); }

  // The table's bucket mask then chooses the stripes.
  void Publish(HashTable* table) RTS_REQUIRES(Lock) {
    if (table != nullptr) Lock.SetBucketMask(table->mask);
    m_pTable.store(table, std::memory_order_release);
  }

  CTableLock Lock;

 private:
  std::atomic<HashTable*> m_pTable RTS_GUARDED_BY(Lock){nullptr};
};

struct RTS_CacheContext {
  RtsTableSlot Tables[kRtsTableCount];
  CSharedText strDumpFolder;
  RtsObjectPool* pObjectPool RTS_GUARDED_BY(PoolLock) = nullptr;
  size_t uiPoolChunksInUse RTS_GUARDED_BY(PoolLock) = 0;
  CLockEvent PoolLock;
  std::atomic<uint32_t> uiBucketCount{8192};
  std::atomic<uint32_t> uiBucketDepth{50};
  std::atomic<uint32_t> uiFileCopyExpireTime{300000};
  std::atomic<bool> bThresholdMode{false};
  std::atomic<uint32_t> uiPatternType{0};
  std::atomic<uint32_t> uiWriteExceptionTimeCount{200};
  std::atomic<uint32_t> uiWriteExceptionThreshold{5};
  std::atomic<uint32_t> uiWriteExceptionTimeReset{1500};
  uint32_t SerializeCaches[2] = {0, 1};
  uint32_t SerializeCacheCount = 2;
  uint32_t SerializeVersion = 3;
  uint32_t SerializeMagicNumber = RTS_SNAPSHOT_SIGNATURE;
  std::u16string strCacheFilePath;  // set by the service's Init, before requests are served
  // The cache file the last save replaced, closed on a thread of its own after the
  // save: the next save and the service's DeInit wait for it.
  platform::ReplacedFile ReplacedCacheFile;
};

// Empties every slot (the tables must have been freed): before the store is built.
inline void RtsClearTableSlots(RTS_CacheContext& ctx) {
  for (RtsTableSlot& slot : ctx.Tables) {
    CLockGuard guard(slot.Lock);
    slot.Publish(nullptr);
  }
}
