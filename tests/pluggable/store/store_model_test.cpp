// Random requests against table 0 of the record store and against a model of one
// bounded table written from its contract: buckets in most-recently-used order, a full
// bucket evicting its least recently used entry, the insertion-order list and the
// counters. After every step the answer, the order of the bucket it touched and the
// counters agree; every few steps and at the end every bucket and the insertion order.
// Shapes with fewer buckets than lock stripes, more, one bucket, and buckets kept as
// chains (a limit above the filter's).
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/pool/pool.hpp>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pluggable/store/record_chunk.h"
#include "pluggable/store/rts_cache_util.h"
#include "support/store/locked_read.h"
#include "support/store/store_fixture.h"

namespace {

// Keys are compared as whole text, so two keys with one hash stay separate entries. hits starts at
// 1 on insertion, grows with each Find, and is added to the waste counter when the entry is
// evicted.
struct ModelEntry {
  std::u16string key;
  uint32_t hits;
  uint32_t scans;  // uiCountOfVirusScan, which a hit copies out
};

// One bounded table with move to the front, as its contract describes it.
class TableModel {
 public:
  // buckets must be a power of two, because BucketOf masks with buckets - 1. A limit of 0 means a
  // bucket is never full. All buckets start empty, so m_empty starts at the bucket count.
  TableModel(uint32_t buckets, uint32_t limit) : m_buckets(buckets), m_limit(limit), m_empty(buckets) {}

  // With 8 buckets the mask is 7, so hash 45 falls into bucket 5; with one bucket the mask is 0
  // and every hash falls into bucket 0.
  uint32_t BucketOf(uint32_t hash) const { return hash & (m_buckets - 1); }

  // The entry's scan count, or -1 when absent; counts and reorders as ht_find does.
  int64_t Find(const std::u16string& key, uint32_t hash) {
    // Counted before the search, so a miss is a query too but not a hit.
    ++m_query;
    std::deque<ModelEntry>& bucket = m_table[BucketOf(hash)];
    auto it = std::find_if(bucket.begin(), bucket.end(), [&](const ModelEntry& e) { return e.key == key; });
    if (it == bucket.end()) return -1;
    ++m_hit;
    // The entry is copied out first, because the erase ends the iterator's validity; putting the
    // copy in front makes it the most recently used.
    ModelEntry entry = *it;
    ++entry.hits;
    bucket.erase(it);
    bucket.push_front(entry);
    return entry.scans;
  }
  // Leaves counters and order alone, so Insert can test for a duplicate without it counting as a
  // look-up. It uses find because operator[] would add a bucket to the map.
  bool Contains(const std::u16string& key, uint32_t hash) const {
    auto found = m_table.find(BucketOf(hash));
    if (found == m_table.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [&](const ModelEntry& e) { return e.key == key; });
  }
  // Does not reorder: the re-scan step calls Find first, which has already counted the hit and
  // moved the entry to the front.
  void SetScans(const std::u16string& key, uint32_t hash, uint32_t scans) {
    for (ModelEntry& e : m_table[BucketOf(hash)]) {
      if (e.key == key) e.scans = scans;
    }
  }
  // A key already present changes nothing: its scan count, hits and place stay, and totalInsert
  // does not grow.
  void Insert(const std::u16string& key, uint32_t hash, uint32_t scans) {
    if (Contains(key, hash)) return;
    std::deque<ModelEntry>& bucket = m_table[BucketOf(hash)];
    // Eviction swaps one entry for another, so m_items and m_empty stay. With a limit of 3 and a
    // full bucket whose last entry has 4 hits, waste grows by 4, collision by 1, and the bucket
    // still holds 3.
    if (m_limit != 0 && bucket.size() >= m_limit) {
      m_waste += bucket.back().hits;
      ++m_collision;
      // Must come before pop_back, since the key is read from the entry about to go.
      Unlist(bucket.back().key);
      bucket.pop_back();
    } else {
      // Lowered when an entry goes into an empty bucket. Remove and TakeBucket do not raise it
      // again, and ExpectCounters holds the store's emptyBucket to the same rule.
      if (bucket.empty()) --m_empty;
      ++m_items;
    }
    bucket.push_front({key, 1, scans});
    m_inserted.push_back(key);
    ++m_totalInsert;
  }
  // Touches neither the query and hit counters nor waste and collision; those belong to look-ups
  // and evictions.
  bool Remove(const std::u16string& key, uint32_t hash) {
    std::deque<ModelEntry>& bucket = m_table[BucketOf(hash)];
    auto it = std::find_if(bucket.begin(), bucket.end(), [&](const ModelEntry& e) { return e.key == key; });
    if (it == bucket.end()) return false;
    Unlist(key);
    bucket.erase(it);
    --m_items;
    return true;
  }
  // Takes every entry of the bucket, also those whose full hash differs from the one given.
  // Returns 0 for an empty bucket, which the test maps to the store's return value 0.
  uint32_t TakeBucket(uint32_t hash) {
    std::deque<ModelEntry>& bucket = m_table[BucketOf(hash)];
    const auto taken = static_cast<uint32_t>(bucket.size());
    for (const ModelEntry& e : bucket) Unlist(e.key);
    bucket.clear();
    m_items -= taken;
    return taken;
  }
  // Building a new model resets all counters as well as the entries, and m_empty returns to the
  // bucket count.
  void Clear() { *this = TableModel(m_buckets, m_limit); }

  std::vector<std::u16string> BucketKeys(uint32_t bucket) const {
    std::vector<std::u16string> keys;
    auto found = m_table.find(bucket);
    if (found != m_table.end()) {
      for (const ModelEntry& e : found->second) keys.push_back(e.key);
    }
    return keys;
  }
  std::vector<uint32_t> BucketHits(uint32_t bucket) const {
    std::vector<uint32_t> hits;
    auto found = m_table.find(bucket);
    if (found != m_table.end()) {
      for (const ModelEntry& e : found->second) hits.push_back(e.hits);
    }
    return hits;
  }
  // A key evicted or removed and then inserted again stands at the end, since Insert appends; a
  // hit does not move it.
  std::vector<std::u16string> InsertionOrder() const { return {m_inserted.begin(), m_inserted.end()}; }

  uint32_t items() const { return m_items; }
  uint32_t query() const { return m_query; }
  uint32_t hit() const { return m_hit; }
  uint32_t collision() const { return m_collision; }
  uint32_t totalInsert() const { return m_totalInsert; }
  uint32_t waste() const { return m_waste; }
  uint32_t empty() const { return m_empty; }

 private:
  // list::remove drops every equal key, but Insert refuses duplicates, so at most one goes.
  void Unlist(const std::u16string& key) { m_inserted.remove(key); }

  uint32_t m_buckets, m_limit;
  std::map<uint32_t, std::deque<ModelEntry>> m_table;
  std::list<std::u16string> m_inserted;  // oldest first
  uint32_t m_items = 0, m_query = 0, m_hit = 0, m_collision = 0, m_totalInsert = 0, m_waste = 0, m_empty;
};

// Key 9 is C:\MODEL\DIR2\FILE9.BIN, as 9 % 7 is 2. The whole number in the file name keeps the
// keys distinct while seven folders are shared.
std::u16string KeyOf(uint32_t i) {
  std::u16string key = u"C:\\MODEL\\DIR";
  for (char c : std::to_string(i % 7)) key.push_back(static_cast<char16_t>(c));
  key += u"\\FILE";
  for (char c : std::to_string(i)) key.push_back(static_cast<char16_t>(c));
  return key + u".BIN";
}

std::u16string KeyOfEntry(const HashEntry* entry) {
  const _record_info_* record = RtsRecordOfEntry(const_cast<HashEntry*>(entry));
  return std::u16string(record->szFileName, record->uiFileNameLength);
}

class StoreModelTest : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {
 protected:
  void SetUp() override {
    ctx.uiBucketCount = GetParam().first;
    ctx.uiBucketDepth = GetParam().second;
    ASSERT_EQ(util.InitCacheContext(ctx), 1);
  }
  void TearDown() override {
    rtstest::ExpectStoreInvariants(ctx);
    util.FreeCacheTable(ctx, true);
    rtstest::DeletePool(ctx);
  }

  // The bucket in the store, as a look-up holds it: under its stripe only.
  void ExpectBucket(const TableModel& model, uint32_t hash) {
    std::vector<std::u16string> keys;
    std::vector<uint32_t> hits;
    {
      CStripeGuard guard(ctx.Tables[0].Lock, hash);
      const HashTable* table = ctx.Tables[0].Table();
      for (HtBucketWalk w = ht_bucket_walk(table, hash & table->mask); w.entry != nullptr; ht_bucket_step(&w)) {
        keys.push_back(KeyOfEntry(w.entry));
        hits.push_back(w.entry->hits);
      }
    }
    ASSERT_EQ(keys, model.BucketKeys(model.BucketOf(hash)));
    ASSERT_EQ(hits, model.BucketHits(model.BucketOf(hash)));
  }
  void ExpectCounters(const TableModel& model, uint32_t table1Queries) {
    {
      CLockGuard guard(ctx.Tables[0].Lock);
      const HashTable* table = ctx.Tables[0].Table();
      ASSERT_EQ(table->items, model.items());
      ASSERT_EQ(ht_total_query(table), model.query());
      ASSERT_EQ(ht_total_hit(table), model.hit());
      ASSERT_EQ(table->collision, model.collision());
      ASSERT_EQ(table->totalInsert, model.totalInsert());
      ASSERT_EQ(table->wasteCost, model.waste());
      ASSERT_EQ(table->emptyBucket, model.empty());
    }
    // Never two tables' locks at once.
    CLockGuard guard(ctx.Tables[1].Lock);
    ASSERT_EQ(ht_total_query(ctx.Tables[1].Table()), table1Queries);
    ASSERT_EQ(ctx.Tables[1].Table()->items, 0u);
  }
  void ExpectWholeTable(const TableModel& model) {
    std::vector<std::u16string> order;
    {
      CLockGuard guard(ctx.Tables[0].Lock);
      for (const HashEntry* e = ctx.Tables[0].Table()->listHead; e != nullptr; e = e->listNext) {
        order.push_back(KeyOfEntry(e));
      }
    }
    ASSERT_EQ(order, model.InsertionOrder());
    for (uint32_t b = 0; b < GetParam().first; ++b) ASSERT_NO_FATAL_FAILURE(ExpectBucket(model, b));
  }

  RTS_CacheContext ctx;
  CRTSCacheUtil util;
};

TEST_P(StoreModelTest, RandomRequestsAgreeWithTheModelAfterEveryStep) {
  const uint32_t buckets = GetParam().first;
  const uint32_t limit = GetParam().second;
  TableModel model(buckets, limit);
  // About twice what the table can hold, so that full buckets and evictions are common: 8 buckets
  // of 3 give 56 keys, 256 of 4 give 2056. Larger shapes stop at 2100.
  const uint32_t keyCount = std::min<uint32_t>(buckets * limit * 2 + 8, 2100);
  std::vector<std::u16string> keys;
  for (uint32_t i = 0; i < keyCount; ++i) keys.push_back(KeyOf(i));
  // The seed depends on the shape alone, so a failing step number can be reached again by running
  // the same shape.
  std::mt19937 random(buckets * 131 + limit);
  uint32_t table1Queries = 0;
  constexpr int kSteps = 6000;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    const std::u16string& key = keys[random() % keys.size()];
    // Drawn on every step, even where unused, so each step takes three numbers whatever branch it
    // goes into.
    const uint32_t scans = random() % 1000;
    const uint32_t choice = random() % 100;
    _tarn_rts_cachenode node = rtstest::HashedNodeFor(key, kRtsStateNoRecord);
    const uint32_t hash = node.uiPathHash;
    if (choice < 40) {  // function 8's look-up
      const int64_t expected = model.Find(key, hash);
      // A miss in table 0 makes the store ask table 1 as well, which ExpectCounters checks.
      if (expected < 0) ++table1Queries;
      const unsigned state = util.GetFullPathRecordState(ctx, &node);
      ASSERT_EQ(state, expected < 0 ? kRtsStateNoRecord : kRtsStateValid);
      if (expected >= 0) {
        ASSERT_EQ(node.uiCountOfVirusScan, static_cast<uint32_t>(expected));
      }
    } else if (choice < 70) {  // a new record
      node.uiCountOfVirusScan = scans;
      model.Insert(key, hash, scans);
      // The store answers 1 for a key it already holds too, so the result alone does not show a
      // duplicate; the bucket and counter checks below do.
      ASSERT_EQ(util.CreateRecord(ctx, &node, hash, 0), 1);
    } else if (choice < 80) {  // a re-scan refreshes the record
      node.iCacheRC = kRtsStateValid;
      node.uiCountOfVirusScan = scans;
      // A refresh counts as a look-up even when the key is absent; in that case the store returns
      // 0 and creates nothing.
      const bool present = model.Find(key, hash) >= 0;
      if (present) model.SetScans(key, hash, scans);
      ASSERT_EQ(util.CreateRecord(ctx, &node, hash, 0), present ? 1 : 0);
    } else if (choice < 92) {
      ASSERT_EQ(util.RemoveRecord(ctx, &node, hash, 0), model.Remove(key, hash) ? 1 : 0);
    } else if (choice < 99) {  // a CRC difference takes the bucket
      ASSERT_EQ(util.RemoveRecordByHashKey(ctx, hash), model.TakeBucket(hash) != 0 ? 1 : 0);
    } else {
      model.Clear();
      // The purge resets table 1's query count along with table 0.
      table1Queries = 0;
      ASSERT_EQ(util.PurgeCacheTable(ctx), 1);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectBucket(model, hash));
    ASSERT_NO_FATAL_FAILURE(ExpectCounters(model, table1Queries));
    // The whole-table check walks every bucket, so it runs on 62 of the 6000 steps, the first
    // included.
    if (step % 97 == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectWholeTable(model));
    }
  }
  ExpectWholeTable(model);
}

// (buckets, bucket limit): one bucket; fewer buckets than stripes (8, 256); several buckets per
// stripe; chains, the limit being above the filter's.
static_assert(256 < kHtStripes, "256 buckets are fewer than the stripes");
INSTANTIATE_TEST_SUITE_P(Shapes, StoreModelTest,
                         ::testing::Values(std::make_pair(1u, 5u), std::make_pair(8u, 3u), std::make_pair(256u, 4u),
                                           std::make_pair(4 * kHtStripes, 4u),
                                           std::make_pair(1u, kHtMaxFilteredLimit + 4)));

}  // namespace
