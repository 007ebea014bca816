// The record store's look-up invariant, beside the structural ones of
// pluggable/store/store_invariants.h: every record is the one a look-up of its own key
// finds in its table, so none is held that the cache can no longer answer for.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "pluggable/store/cache_context.h"
#include "pluggable/store/hash_table.h"
#include "pluggable/store/record_chunk.h"

// Look-ups count and reorder, so the entries are collected first. Takes the table locks.
inline void ExpectEveryRecordFindable(RTS_CacheContext& ctx) {
  for (int t = 0; t < kRtsTableCount; ++t) {
    CLockGuard guard(ctx.Tables[t].Lock);
    HashTable* table = ctx.Tables[t].Table();
    if (table == nullptr) continue;
    std::vector<HashEntry*> entries;
    for (HashEntry* e = table->listHead; e != nullptr; e = e->listNext) entries.push_back(e);
    for (HashEntry* e : entries) {
      const _record_info_* record = RtsRecordOfEntry(e);
      const uint32_t keyBytes = RtsKeyBytes(record->uiFileNameLength);
      EXPECT_EQ(ht_hash(record->szFileName, keyBytes), record->uiPathHash) << "table " << t;
      EXPECT_EQ(ht_find(table, keyBytes, record->szFileName, record->uiPathHash), e) << "table " << t;
    }
  }
}
