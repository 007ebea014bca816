#include "pluggable/store/record_pool.h"

#include <algorithm>
#include <boost/pool/pool.hpp>
#include <functional>

RtsChunk* RtsTakeChunk(RTS_CacheContext& ctx) {
  CLockGuard guard(ctx.PoolLock);
  if (ctx.pObjectPool == nullptr) return nullptr;
  auto* chunk = static_cast<RtsChunk*>(ctx.pObjectPool->ordered_malloc());
  if (chunk != nullptr) ++ctx.uiPoolChunksInUse;
  return chunk;
}

void RtsGiveChunkBack(void* arg, void* record) {
  auto& ctx = *static_cast<RTS_CacheContext*>(arg);
  CLockGuard guard(ctx.PoolLock);
  if (ctx.pObjectPool == nullptr) return;
  ctx.pObjectPool->ordered_free(RtsChunkOfRecord(record));
  --ctx.uiPoolChunksInUse;
}

void RtsGiveChunksBack(RTS_CacheContext& ctx, void** records, size_t count) {
  // The ordered release walks the free list to its insertion point; releasing from the
  // highest address down keeps each release at the front of the list.
  std::sort(records, records + count, std::greater<void*>());
  CLockGuard guard(ctx.PoolLock);
  if (ctx.pObjectPool == nullptr) return;
  for (size_t i = 0; i < count; ++i) ctx.pObjectPool->ordered_free(RtsChunkOfRecord(records[i]));
  ctx.uiPoolChunksInUse -= count;
}
