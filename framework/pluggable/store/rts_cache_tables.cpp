// Building, releasing and purging the record pool and the three tables.
#include <boost/pool/pool.hpp>
#include <new>
#include <vector>

#include "common/log/log_record.h"
#include "platform/file.h"
#include "pluggable/store/record_pool.h"
#include "pluggable/store/rts_cache_util.h"

namespace {

constexpr char16_t kLogSource[] = u"rtsCacheUtil";

// Empties the slot's table and gives its records back to the pool; every stripe of the
// slot's lock held.
void ClearTableReleasingRecords(RTS_CacheContext& ctx, RtsTableSlot& slot) RTS_REQUIRES(slot.Lock) {
  HashTable* table = slot.Table();
  if (table == nullptr) return;
  std::vector<void*> records;
  bool collected = true;
  {
    CLockGuard poolGuard(ctx.PoolLock);
    try {
      records.reserve(table->items);
      for (HashEntry* e = table->listHead; e != nullptr; e = e->listNext) records.push_back(e->data);
    } catch (const std::bad_alloc&) {
      collected = false;
    }
  }
  if (!collected) {
    // No memory for the list: release walking the entries themselves, newest first,
    // reading each link before its chunk goes back.
    HashEntry* e = table->listTail;
    ht_clear(table);
    CLockGuard poolGuard(ctx.PoolLock);
    while (e != nullptr) {
      HashEntry* older = e->listPrev;
      if (ctx.pObjectPool != nullptr) {
        ctx.pObjectPool->free(e);
        --ctx.uiPoolChunksInUse;
      }
      e = older;
    }
    return;
  }
  ht_clear(table);
  if (!records.empty()) RtsGiveChunksBack(ctx, records.data(), records.size());
}

bool CreateTable(RTS_CacheContext& ctx, int index) {
  HashTable* table = ht_create(ctx.uiBucketCount);
  if (table == nullptr) {
    RTS_LOG(5, "CRTSCacheUtil::InitRTSHashTable Failed to create non-archive table");
    return false;
  }
  ht_set_bounded_buckets(table, ctx.uiBucketDepth, &RtsGiveChunkBack);
  table->lookupMode = kHtLookupMoveToFront;
  RtsTableSlot& slot = ctx.Tables[index];
  CLockGuard guard(slot.Lock);
  slot.Publish(table);
  return true;
}

// Every stripe of the slot's lock held.
void FreeTableAt(RTS_CacheContext& ctx, RtsTableSlot& slot, bool destroy) RTS_REQUIRES(slot.Lock) {
  HashTable* table = slot.Table();
  if (table == nullptr) return;
  if (destroy) {
    // The records go with the pool, which is destroyed next.
    slot.Publish(nullptr);
    ht_free(table);
  } else {
    ClearTableReleasingRecords(ctx, slot);
  }
}

}  // namespace

int CRTSCacheUtil::InitCacheContext(RTS_CacheContext& ctx) {
  ctx.strDumpFolder = u"c:\\";
  RtsClearTableSlots(ctx);
  if (!InitRTSObjectPool(ctx)) return 0;
  return InitRTSHashTable(ctx);
}

int CRTSCacheUtil::InitRTSObjectPool(RTS_CacheContext& ctx) {
  // Blocks double from 32 chunks up to kRtsPoolMaxBlockChunks: an unbounded doubling
  // reserves up to twice the records held, and the pool threads its free list through
  // every chunk of a new block, so all of the reserve is resident.
  auto* pool = new (std::nothrow) RtsObjectPool(kRtsChunkSize, 32, kRtsPoolMaxBlockChunks);
  if (pool == nullptr) {
    RTS_LOG(5, "CRTSCacheUtil::InitRTSObjectPool Failed to allocate memory");
    return 0;
  }
  CLockGuard guard(ctx.PoolLock);
  ctx.pObjectPool = pool;
  ctx.uiPoolChunksInUse = 0;
  return 1;
}

int CRTSCacheUtil::InitRTSHashTable(RTS_CacheContext& ctx) {
  for (int index = 0; index < kRtsTableCount; ++index) {
    if (!CreateTable(ctx, index)) return 0;
  }
  return 1;
}

int CRTSCacheUtil::InitRTSHashTableByIndex(RTS_CacheContext& ctx, int index) {
  if (index < 0 || index >= kRtsTableCount) return 0;
  return CreateTable(ctx, index) ? 1 : 0;
}

int CRTSCacheUtil::FreeCacheTable(RTS_CacheContext& ctx, bool destroy) {
  for (RtsTableSlot& slot : ctx.Tables) {
    CLockGuard guard(slot.Lock);
    FreeTableAt(ctx, slot, destroy);
  }
  return 1;
}

int CRTSCacheUtil::FreeCacheTableByIndex(RTS_CacheContext& ctx, int index, bool destroy) {
  if (index < 0 || index >= kRtsTableCount) return 0;
  RtsTableSlot& slot = ctx.Tables[index];
  CLockGuard guard(slot.Lock);
  FreeTableAt(ctx, slot, destroy);
  return 1;
}

int CRTSCacheUtil::PurgeCacheTable(RTS_CacheContext& ctx) {
  for (RtsTableSlot& slot : ctx.Tables) {
    CLockGuard guard(slot.Lock);
    ClearTableReleasingRecords(ctx, slot);
  }
  if (!ctx.strCacheFilePath.empty()) {
    // A cache file that stays would bring the purged records back at the next start.
    const platform::Status removed = platform::DeleteFile(ctx.strCacheFilePath);
    if (!removed.IsOk() && removed.Code() != platform::StatusCode::kNotFound) {
      RTS_LOG(5, "CRTSCacheUtil::PurgeCacheTable Failed to delete the cache file. file=",
              platform::ShownNativePath(ctx.strCacheFilePath), " err=", removed.SystemError());
    }
  }
  return 1;
}
