// The record-store context: three record tables, the record pool, their locks and the
// record store's settings. Settings are read without a lock by request threads, so they
// are atomics; every table and record is guarded by its table lock, in stripes of
// buckets (table_lock.h states what each operation holds and the lock order: a table's
// stripe, then its list lock, then PoolLock; never locks of two tables at once).
#pragma once

#include <atomic>
#include <boost/pool/poolfwd.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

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

struct RTS_CacheContext {
  // Written with every stripe of TableLocks[i] held, read with any one of them.
  HashTable* pCacheTables[kRtsTableCount] = {nullptr, nullptr, nullptr};
  CSharedText strDumpFolder;
  RtsObjectPool* pObjectPool = nullptr;  // GUARDED_BY(PoolLock)
  size_t uiPoolChunksInUse = 0;          // GUARDED_BY(PoolLock)
  CLockEvent PoolLock;
  CTableLock TableLocks[kRtsTableCount];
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
};

// The table slots are written through these and also read, without the table lock, by
// the prefetch of a look-up (ht_prefetch): the table's own fields, set before it is
// published, are then seen complete. A table is published with every stripe of its
// lock held (or before any request runs), and its bucket mask chooses the stripes.
inline void RtsPublishTable(RTS_CacheContext& ctx, int index, HashTable* table) {
  if (table != nullptr) ctx.TableLocks[index].SetBucketMask(table->mask);
  __atomic_store_n(&ctx.pCacheTables[index], table, __ATOMIC_RELEASE);
}
inline const HashTable* RtsPeekTable(const RTS_CacheContext& ctx, int index) {
  return __atomic_load_n(&ctx.pCacheTables[index], __ATOMIC_ACQUIRE);
}
