// Structural checks of the record store used after concurrent or heavy tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/pool/pool.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pluggable/store/cache_context.h"
#include "pluggable/store/record_chunk.h"

// Every entry in the bucket of its record's hash, counts consistent, no key twice under one hash,
// the insertion list holding exactly the entries, and pool chunks in use = records held.
inline void ExpectStoreInvariants(RTS_CacheContext& ctx) {
  size_t records = 0;
  for (int t = 0; t < kRtsTableCount; ++t) {
    CLockGuard guard(ctx.Tables[t].Lock);
    HashTable* table = ctx.Tables[t].Table();
    if (table == nullptr) continue;
    uint64_t sum = 0;
    std::set<std::pair<uint32_t, std::u16string>> keys;
    for (uint32_t b = 0; b < table->bucketCount; ++b) {
      uint32_t chain = 0;
      const HashEntry* prev = nullptr;
      const size_t base = static_cast<size_t>(b) * table->hashSlots;
      for (HtBucketWalk w = ht_bucket_walk(table, b); w.entry != nullptr; ht_bucket_step(&w)) {
        const HashEntry* e = w.entry;
        ++chain;
        if (table->hashSlots != 0) {
          // The filter's slots are the bucket, each entry beside its hash; no chain.
          EXPECT_EQ(table->bucketHashes[base + w.position].load(), e->hash) << "table " << t << " bucket " << b;
          EXPECT_EQ(e->bucketNext, nullptr);
          EXPECT_EQ(e->bucketPrev, nullptr);
        } else {
          ASSERT_EQ(e->bucketPrev, prev) << "table " << t << " bucket " << b;
        }
        const _record_info_* record = RtsRecordOfEntry(const_cast<HashEntry*>(e));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->uiPathHash & table->mask, b) << "table " << t;
        EXPECT_EQ(e->key, record->szFileName);
        EXPECT_TRUE(keys.insert({e->hash, std::u16string(record->szFileName, record->uiFileNameLength)}).second)
            << "duplicate key in table " << t;
        prev = e;
      }
      if (table->hashSlots != 0) {
        EXPECT_LE(chain, table->hashSlots);
      } else {
        EXPECT_EQ(table->bucketTails[b], prev);
      }
      EXPECT_EQ(chain, table->bucketSizes[b].load());
      if (table->bucketLimit != 0) {
        EXPECT_LE(chain, table->bucketLimit);
      }
      sum += chain;
    }
    EXPECT_EQ(sum, table->items) << "table " << t;
    uint64_t listed = 0;
    for (HashEntry* e = table->listHead; e != nullptr; e = e->listNext) ++listed;
    EXPECT_EQ(listed, table->items) << "table " << t;
    records += table->items;
  }
  CLockGuard guard(ctx.PoolLock);
  EXPECT_EQ(ctx.uiPoolChunksInUse, records);
}
