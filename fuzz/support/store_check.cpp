#include "support/store_check.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "pluggable/store/hash_table.h"
#include "pluggable/store/record_chunk.h"
#include "support/fuzz_check.h"

namespace rtsfuzz {

namespace {

std::u16string KeyOf(const _record_info_& record) { return std::u16string(record.szFileName, record.uiFileNameLength); }

// REQUIRES: the table's lock held.
size_t CheckTable(HashTable* table) {
  FUZZ_CHECK(table->bucketCount != 0 && (table->bucketCount & (table->bucketCount - 1)) == 0);
  FUZZ_CHECK(table->mask == table->bucketCount - 1);
  std::set<const HashEntry*> inBuckets;
  for (uint32_t b = 0; b < table->bucketCount; ++b) {
    std::set<std::pair<uint32_t, std::u16string>> keys;
    const HashEntry* prev = nullptr;
    uint32_t chain = 0;
    const size_t base = static_cast<size_t>(b) * table->hashSlots;
    for (HtBucketWalk w = ht_bucket_walk(table, b); w.entry != nullptr; ht_bucket_step(&w)) {
      HashEntry* e = w.entry;
      if (table->hashSlots != 0) {
        // The filter's slots are the bucket, each entry beside its hash; no chain.
        FUZZ_CHECK(table->bucketHashes[base + w.position].load() == e->hash);
        FUZZ_CHECK(e->bucketNext == nullptr && e->bucketPrev == nullptr);
      } else {
        FUZZ_CHECK(e->bucketPrev == prev);
      }
      FUZZ_CHECK((e->hash & table->mask) == b);
      const _record_info_* record = RtsRecordOfEntry(e);
      FUZZ_CHECK(record != nullptr);
      FUZZ_CHECK(reinterpret_cast<const HashEntry*>(RtsChunkOfRecord(const_cast<_record_info_*>(record))) == e);
      FUZZ_CHECK(record->uiFileNameLength < kRtsMaxPath && record->szFileName[record->uiFileNameLength] == 0);
      FUZZ_CHECK(e->key == record->szFileName);
      FUZZ_CHECK(e->keyLength == RtsKeyBytes(record->uiFileNameLength));
      FUZZ_CHECK(e->hash == record->uiPathHash);
      FUZZ_CHECK(keys.insert({e->hash, KeyOf(*record)}).second);
      FUZZ_CHECK(inBuckets.insert(e).second);
      prev = e;
      ++chain;
    }
    if (table->hashSlots != 0) {
      FUZZ_CHECK(chain <= table->hashSlots);
    } else {
      FUZZ_CHECK(table->bucketTails[b] == prev);
    }
    FUZZ_CHECK(table->bucketSizes[b].load() == chain);
    if (table->bucketLimit != 0) FUZZ_CHECK(chain <= table->bucketLimit);
  }
  FUZZ_CHECK(inBuckets.size() == table->items);
  size_t listed = 0;
  const HashEntry* prev = nullptr;
  for (HashEntry* e = table->listHead; e != nullptr; e = e->listNext) {
    FUZZ_CHECK(e->listPrev == prev);
    FUZZ_CHECK(inBuckets.count(e) == 1);
    prev = e;
    ++listed;
  }
  FUZZ_CHECK(table->listTail == prev);
  FUZZ_CHECK(listed == table->items);

  // Look-ups count and reorder: collect first, then find each record filed under its
  // own key's hash.
  std::vector<HashEntry*> own;
  for (HashEntry* e = table->listHead; e != nullptr; e = e->listNext) {
    if (ht_hash(e->key, e->keyLength) == e->hash) own.push_back(e);
  }
  for (HashEntry* e : own) FUZZ_CHECK(ht_find(table, e->keyLength, e->key, e->hash) == e);
  return listed;
}

}  // namespace

void CheckStore(RTS_CacheContext& ctx) {
  size_t records = 0;
  for (int t = 0; t < kRtsTableCount; ++t) {
    CLockGuard guard(ctx.Tables[t].Lock);
    if (ctx.Tables[t].Table() != nullptr) records += CheckTable(ctx.Tables[t].Table());
  }
  CLockGuard guard(ctx.PoolLock);
  FUZZ_CHECK(ctx.uiPoolChunksInUse == records);
}

std::vector<_record_info_> TableRecords(RTS_CacheContext& ctx, int t) {
  std::vector<_record_info_> out;
  CLockGuard guard(ctx.Tables[t].Lock);
  if (ctx.Tables[t].Table() == nullptr) return out;
  for (HashEntry* e = ctx.Tables[t].Table()->listHead; e != nullptr; e = e->listNext) {
    out.push_back(*RtsRecordOfEntry(e));
  }
  return out;
}

size_t StoredRecords(RTS_CacheContext& ctx) {
  size_t records = 0;
  for (int t = 0; t < kRtsTableCount; ++t) {
    CLockGuard guard(ctx.Tables[t].Lock);
    if (ctx.Tables[t].Table() != nullptr) records += ctx.Tables[t].Table()->items;
  }
  return records;
}

bool SameRecord(const _record_info_& a, const _record_info_& b) {
  return std::memcmp(a.szFileName, b.szFileName, sizeof(a.szFileName)) == 0 &&
         a.uiFileNameLength == b.uiFileNameLength && a.uiCreateTick == b.uiCreateTick && a.uiPathHash == b.uiPathHash &&
         a.ulFileAttribute == b.ulFileAttribute && a.uiLastWriteTime == b.uiLastWriteTime &&
         a.uiRapidWriteCount == b.uiRapidWriteCount && a.bWriteException == b.bWriteException &&
         a.ulFileIndexHigh == b.ulFileIndexHigh && a.ulFileIndexLow == b.ulFileIndexLow &&
         a.usRavageCount == b.usRavageCount && a.uiCountOfVirusScan == b.uiCountOfVirusScan &&
         a.uiLastScanPatternVer == b.uiLastScanPatternVer;
}

}  // namespace rtsfuzz
