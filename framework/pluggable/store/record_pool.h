// Taking chunks from and giving them back to the record pool.
#pragma once

#include <cstddef>

#include "pluggable/store/cache_context.h"
#include "pluggable/store/record_chunk.h"

// Null when the pool is missing or the heap is exhausted. Takes PoolLock.
RtsChunk* RtsTakeChunk(RTS_CacheContext& ctx);
// Takes PoolLock; also the tables' eviction callback (arg: the context, data: the record).
void RtsGiveChunkBack(void* ctx, void* record);
// Gives back a batch of records in one PoolLock section. The array is reordered.
void RtsGiveChunksBack(RTS_CacheContext& ctx, void** records, size_t count);
