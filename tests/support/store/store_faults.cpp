/*
 * Walks the record store's tables and reports each broken rule as a line of text instead of
 * stopping the program. The structure check goes through the buckets first and gathers their
 * entries in a set, then holds the insertion list against that set, and last compares the pool's
 * count with the records found. The look-up check asks the table for each listed entry again.
 * Other threads must leave the store alone meanwhile, as the locks are released between tables and
 * before the pool is read.
 */
#include "support/store/store_faults.h"

#include <set>
#include <sstream>
#include <utility>

#include "pluggable/store/cache_node.h"
#include "pluggable/store/hash_table.h"
#include "pluggable/store/record_chunk.h"

namespace rtstest {

namespace {

// Collects the broken invariants of one table with where they were found.
class Faults {
 public:
  Faults(std::vector<std::string>& out, int table) : m_out(out), m_table(table) {}
  // Returns the condition, so that a check can stop where going on would not be sound.
  bool Check(bool condition, const char* what, int64_t bucket = -1) {
    if (!condition) {
      std::ostringstream line;
      line << "table " << m_table;
      if (bucket >= 0) line << " bucket " << bucket;
      line << ": " << what;
      m_out.push_back(line.str());
    }
    return condition;
  }

 private:
  std::vector<std::string>& m_out;
  int m_table;
};

// The text of the condition becomes the fault's message, so conditions are written to be read. The
// bucket argument may be left out.
#define STORE_CHECK(faults, condition, ...) (faults).Check((condition), #condition, ##__VA_ARGS__)

std::u16string KeyOf(const _record_info_& record) { return std::u16string(record.szFileName, record.uiFileNameLength); }

// One bucket's entries: adds them to inBuckets; returns how many it holds.
// REQUIRES: the table's lock held.
uint32_t CheckBucket(HashTable* table, uint32_t b, Faults& f, std::set<const HashEntry*>& inBuckets) {
  std::set<std::pair<uint32_t, std::u16string>> keys;
  const HashEntry* prev = nullptr;
  uint32_t chain = 0;
  const size_t base = static_cast<size_t>(b) * table->hashSlots;
  for (HtBucketWalk w = ht_bucket_walk(table, b); w.entry != nullptr; ht_bucket_step(&w)) {
    HashEntry* e = w.entry;
    ++chain;
    if (table->hashSlots != 0) {
      // The filter's slots are the bucket, each entry beside its hash; no chain.
      STORE_CHECK(f, table->bucketHashes[base + w.position].load() == e->hash, b);
      STORE_CHECK(f, e->bucketNext == nullptr && e->bucketPrev == nullptr, b);
    } else if (!STORE_CHECK(f, e->bucketPrev == prev, b)) {
      // A cycle ends here too: an entry reached a second time still names its first predecessor,
      // or none if it is the head. The tail and count checks below then see only the part walked,
      // so one bad link can give several lines.
      break;
    }
    STORE_CHECK(f, (e->hash & table->mask) == b, b);
    // Fails when the entry was met before, in this bucket or an earlier one.
    STORE_CHECK(f, inBuckets.insert(e).second, b);
    prev = e;
    const _record_info_* record = RtsRecordOfEntry(e);
    if (!STORE_CHECK(f, record != nullptr, b)) continue;
    STORE_CHECK(f, reinterpret_cast<const HashEntry*>(RtsChunkOfRecord(const_cast<_record_info_*>(record))) == e, b);
    // The length is tested first, so it bounds the index of the terminator. KeyOf below copies
    // that many characters and relies on it as well.
    if (!STORE_CHECK(f, record->uiFileNameLength < kRtsMaxPath && record->szFileName[record->uiFileNameLength] == 0,
                     b)) {
      continue;
    }
    // Compares addresses, not text: the entry's key is the record's own buffer.
    STORE_CHECK(f, e->key == record->szFileName, b);
    STORE_CHECK(f, e->keyLength == RtsKeyBytes(record->uiFileNameLength), b);
    STORE_CHECK(f, e->hash == record->uiPathHash, b);
    STORE_CHECK(f, (record->uiPathHash & table->mask) == b, b);
    // Two keys may share a hash; only the same hash with the same key is a fault.
    STORE_CHECK(f, keys.insert({e->hash, KeyOf(*record)}).second, b);
  }
  if (table->hashSlots != 0) {
    STORE_CHECK(f, chain <= table->hashSlots, b);
  } else {
    STORE_CHECK(f, table->bucketTails[b] == prev, b);
  }
  STORE_CHECK(f, table->bucketSizes[b].load() == chain, b);
  if (table->bucketLimit != 0) STORE_CHECK(f, chain <= table->bucketLimit, b);
  return chain;
}

// REQUIRES: the table's lock held. Returns the entries of the insertion list.
size_t CheckTable(HashTable* table, Faults& f) {
  // Zero is tested apart because 0 & (0 - 1) is 0 and would pass as a power of two. For 8, 8 & 7
  // is 0; for 12, 12 & 11 is 8 and fails. Without a valid count the mask means nothing, so the
  // table is given up.
  if (!STORE_CHECK(f, table->bucketCount != 0 && (table->bucketCount & (table->bucketCount - 1)) == 0)) return 0;
  STORE_CHECK(f, table->mask == table->bucketCount - 1);
  std::set<const HashEntry*> inBuckets;
  uint64_t sum = 0;
  for (uint32_t b = 0; b < table->bucketCount; ++b) sum += CheckBucket(table, b, f, inBuckets);
  STORE_CHECK(f, sum == table->items);
  // The sum counts visits and the set counts distinct entries, so an entry held twice cannot make
  // up for a lost one.
  STORE_CHECK(f, inBuckets.size() == table->items);
  size_t listed = 0;
  const HashEntry* prev = nullptr;
  for (HashEntry* e = table->listHead; e != nullptr; e = e->listNext) {
    // The back link also ends a cycle in the list, as in the buckets.
    if (!STORE_CHECK(f, e->listPrev == prev) || !STORE_CHECK(f, inBuckets.count(e) == 1)) break;
    prev = e;
    ++listed;
  }
  STORE_CHECK(f, table->listTail == prev);
  STORE_CHECK(f, listed == table->items);
  return listed;
}

}  // namespace

std::vector<std::string> StoreStructureFaults(RTS_CacheContext& ctx) {
  std::vector<std::string> out;
  size_t records = 0;
  for (int t = 0; t < kRtsTableCount; ++t) {
    CLockGuard guard(ctx.Tables[t].Lock);
    Faults f(out, t);
    if (ctx.Tables[t].Table() != nullptr) records += CheckTable(ctx.Tables[t].Table(), f);
  }
  CLockGuard guard(ctx.PoolLock);
  // Both table loops' guards are gone by now, so the pool lock is never taken inside a table lock.
  if (ctx.uiPoolChunksInUse != records) {
    out.push_back("pool: " + std::to_string(ctx.uiPoolChunksInUse) + " chunks in use for " + std::to_string(records) +
                  " records");
  }
  return out;
}

std::vector<std::string> StoreLookupFaults(RTS_CacheContext& ctx, ForeignHash foreign) {
  std::vector<std::string> out;
  for (int t = 0; t < kRtsTableCount; ++t) {
    CLockGuard guard(ctx.Tables[t].Lock);
    HashTable* table = ctx.Tables[t].Table();
    if (table == nullptr) continue;
    Faults f(out, t);
    std::vector<HashEntry*> entries;
    for (HashEntry* e = table->listHead; e != nullptr; e = e->listNext) entries.push_back(e);
    for (HashEntry* e : entries) {
      const bool own = ht_hash(e->key, e->keyLength) == e->hash;
      if (foreign == ForeignHash::kFault) {
        STORE_CHECK(f, own);
      }
      // Compares entries, not keys, so an older or newer entry with an equal key that hides this
      // one is a fault.
      if (own) STORE_CHECK(f, ht_find(table, e->keyLength, e->key, e->hash) == e);
    }
  }
  return out;
}

}  // namespace rtstest
