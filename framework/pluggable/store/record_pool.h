// Taking chunks from and giving them back to the record pool.
#pragma once

#include <cstddef>

#include "pluggable/store/cache_context.h"
#include "pluggable/store/record_chunk.h"

// Chunks are taken from and given back to the front of the pool's free list in
// constant time. (An address-ordered release walks the free list, which holds the
// unused rest of the pool's last block: purging a full store took minutes under
// PoolLock, and every eviction paid the walk.)

// Null when the pool is missing or the heap is exhausted. Takes PoolLock.
RtsChunk* RtsTakeChunk(RTS_CacheContext& ctx);
// Takes PoolLock; also the tables' eviction callback (arg: the context, data: the record).
void RtsGiveChunkBack(void* ctx, void* record);
// Gives back a batch of records in one PoolLock section.
void RtsGiveChunksBack(RTS_CacheContext& ctx, void** records, size_t count);
