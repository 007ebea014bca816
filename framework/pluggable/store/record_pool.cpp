/*
 * Hands out record chunks from the shared pool and takes them back, singly or in batches. PoolLock
 * covers both the pool calls and the count of chunks in use, so the two change together. Giving
 * back starts from a record pointer, which is first turned into the start of its chunk.
 */
#include "pluggable/store/record_pool.h"

#include <boost/pool/pool.hpp>
#include <new>

#include "platform/alloc_fault.h"
#include "platform/memory.h"

char* RtsPoolBlockAllocator::malloc(size_type bytes) {
  char* block = new (std::nothrow) char[bytes];
  platform::AdviseLargePages(block, bytes);
  return block;
}

void RtsPoolBlockAllocator::free(char* block) { delete[] block; }

RtsChunk* RtsTakeChunk(RTS_CacheContext& ctx) {
  CLockGuard guard(ctx.PoolLock);
  if (ctx.pObjectPool == nullptr) return nullptr;
  if (platform::fault::ShouldFailAllocation(platform::fault::AllocSite::kRecordPool)) return nullptr;
  auto* chunk = static_cast<RtsChunk*>(ctx.pObjectPool->malloc());
  // A failed take leaves the count alone, so it stays the number of chunks handed out.
  if (chunk != nullptr) ++ctx.uiPoolChunksInUse;
  return chunk;
}

void RtsGiveChunkBack(void* arg, void* record) {
  auto& ctx = *static_cast<RTS_CacheContext*>(arg);
  CLockGuard guard(ctx.PoolLock);
  if (ctx.pObjectPool == nullptr) return;
  ctx.pObjectPool->free(RtsChunkOfRecord(record));
  --ctx.uiPoolChunksInUse;
}

void RtsGiveChunksBack(RTS_CacheContext& ctx, void** records, size_t count) {
  CLockGuard guard(ctx.PoolLock);
  if (ctx.pObjectPool == nullptr) return;
  for (size_t i = 0; i < count; ++i) ctx.pObjectPool->free(RtsChunkOfRecord(records[i]));
  ctx.uiPoolChunksInUse -= count;
}
