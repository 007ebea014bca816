#include "pluggable/store/hash_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pluggable/store/table_lock.h"
#include "tarnref/log.h"

namespace {

// Items whose keys are chosen to land in one bucket by passing a fixed hash.
struct Item {
  std::u16string key;
  HashEntry entry{};
  // The length includes the terminating zero, so "A" is 4 bytes and "AB" is 6. Insert, find and
  // remove all take it from here, because keys of different length do not match.
  uint32_t KeyBytes() const { return static_cast<uint32_t>((key.size() + 1) * sizeof(char16_t)); }
};

struct Evictions {
  std::vector<void*> data;
  static void Callback(void* arg, void* data) { static_cast<Evictions*>(arg)->data.push_back(data); }
};

class HashTableTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the entries inside items still exist. The
  // pointer is null when a test did not call Make or freed the table itself, so ht_free has to
  // accept null.
  void TearDown() override { ht_free(table); }
  // The limit is set while the table is still empty, which is what lets it get a hash filter; 0
  // leaves the buckets unbounded. The old pointer is overwritten, so a test that calls this twice
  // must free the first table before.
  HashTable* Make(uint32_t buckets, uint32_t limit) {
    table = ht_create(buckets);
    ht_set_bounded_buckets(table, limit, &Evictions::Callback);
    table->lookupMode = kHtLookupMoveToFront;
    return table;
  }
  // Gives 0 when the item went in and -1 when its hash and key are already present. The stored
  // data is the item's own address, which is also what an eviction or a removal hands back.
  int Insert(Item& item, uint32_t hash) {
    return ht_insert(&evicted, table, &item, item.KeyBytes(), item.key.c_str(), hash, &item.entry);
  }
  HashEntry* Find(Item& item, uint32_t hash) { return ht_find(table, item.KeyBytes(), item.key.c_str(), hash); }
  // Front first, which is most recently used first under move-to-front. It walks the bucket
  // instead of looking keys up, so reading the order neither changes it nor counts a query.
  std::vector<Item*> BucketOrder(uint32_t hash) {
    std::vector<Item*> order;
    for (HtBucketWalk w = ht_bucket_walk(table, hash & table->mask); w.entry != nullptr; ht_bucket_step(&w)) {
      order.push_back(static_cast<Item*>(w.entry->data));
    }
    return order;
  }
  // Items outlive the table: freeing the table still touches its entries.
  Item& NewItem(std::u16string key) {
    items.push_back(Item{std::move(key)});
    return items.back();
  }
  // A new item inserted under the hash (an insert that evicts succeeds too).
  Item& Put(std::u16string key, uint32_t hash) {
    Item& item = NewItem(std::move(key));
    EXPECT_EQ(Insert(item, hash), 0) << "insert under " << hash;
    return item;
  }
  // Takes bucket b, collecting what it hands back into `taken`.
  uint32_t TakeBucket(uint32_t b, std::vector<void*>& taken) {
    auto collect = [](void* arg, void* data) { static_cast<std::vector<void*>*>(arg)->push_back(data); };
    return ht_take_bucket(table, b, collect, &taken);
  }
  // A deque keeps references to its elements valid across push_back. The table points into these
  // items, and a vector would move them as it grew.
  std::deque<Item> items;
  HashTable* table = nullptr;
  Evictions evicted;
};

TEST(HashFunction, OneAtATimeKnownValues) {
  struct Case {
    std::string text;
    uint32_t hash;
  } cases[] = {{"", 0}, {"a", 0xca2e9442u}, {"The quick brown fox jumps over the lazy dog", 0x519e91f5u}};
  for (const Case& c : cases) {
    EXPECT_EQ(ht_hash(c.text.data(), static_cast<uint32_t>(c.text.size())), c.hash) << c.text;
  }
  // 13 characters and the terminator make 28 bytes. The record store's test expects the same value
  // for this path, which ties its key hash to this function.
  const char16_t key[] = u"C:\\TEMP\\A.TXT";
  EXPECT_EQ(ht_hash(key, sizeof(key)), 0x747bca19u);  // UTF-16 bytes with the terminator
}

TEST_F(HashTableTest, BucketCountRoundsUpToPowerOfTwo) {
  struct Case {
    uint32_t requested, buckets;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {50, 64}, {8192, 8192}, {8193, 16384}};
  // A power of two makes hash & mask a valid bucket index: 50 requested gives 64 buckets and mask
  // 63, and 0 still gives one bucket with mask 0.
  for (const Case& c : cases) {
    HashTable* t = ht_create(c.requested);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bucketCount, c.buckets) << c.requested;
    EXPECT_EQ(t->mask, c.buckets - 1);
    EXPECT_EQ(t->emptyBucket, c.buckets);
    ht_free(t);
  }
  // The next power of two is 2^32, which does not fit a 32-bit count, so creation has to fail
  // instead of wrapping to 0.
  EXPECT_EQ(ht_create(0x80000001u), nullptr);
}

TEST_F(HashTableTest, FullBucketEvictsLeastRecentlyUsed) {
  Make(8, 2);
  Item& a = NewItem(u"A");
  Item& b = NewItem(u"B");
  Item& c = NewItem(u"C");
  ASSERT_EQ(Insert(a, 5), 0);
  ASSERT_EQ(Insert(b, 5), 0);
  ASSERT_EQ(Insert(c, 5), 0);
  EXPECT_EQ(evicted.data, std::vector<void*>{&a});
  EXPECT_EQ(a.entry.data, nullptr);
  EXPECT_EQ(BucketOrder(5), (std::vector<Item*>{&c, &b}));
  EXPECT_EQ(table->collision, 1u);
  EXPECT_EQ(table->items, 2u);
  EXPECT_EQ(table->bucketSizes[5].load(), 2u);
  EXPECT_EQ(table->wasteCost, 1u);
  EXPECT_EQ(table->totalInsert, 3u);
  EXPECT_EQ(table->emptyBucket, 7u);
  // With no look-ups made, the table-wide list runs oldest first, the reverse of the bucket's
  // order, so evicting A leaves B at the head.
  EXPECT_EQ(table->listHead, &b.entry);
  EXPECT_EQ(table->listTail, &c.entry);
}

TEST_F(HashTableTest, LookupMovesToFrontSoAnotherEntryIsEvicted) {
  Make(8, 2);
  Item& a = Put(u"A", 5);
  Item& b = Put(u"B", 5);
  ASSERT_EQ(Find(a, 5), &a.entry);
  EXPECT_EQ(BucketOrder(5), (std::vector<Item*>{&a, &b}));
  Item& c = Put(u"C", 5);
  EXPECT_EQ(evicted.data, std::vector<void*>{&b});
  EXPECT_EQ(BucketOrder(5), (std::vector<Item*>{&c, &a}));
  // The insert counts as the first hit and the look-up as the second. The table's totals below
  // count just the look-up, not the duplicate checks made by the three inserts.
  EXPECT_EQ(a.entry.hits, 2u);
  EXPECT_EQ(ht_total_query(table), 1u);
  EXPECT_EQ(ht_total_hit(table), 1u);
  EXPECT_EQ(table->wasteCost, 1u);
}

// A bucket kept in filter slots and one kept as a chain (a limit too large for a
// filter) order and evict alike: hits move to the front from the back, the middle and
// the front itself, a removal from the middle closes the gap, a full bucket evicts the
// least recently used, and taking the bucket visits it in that order.
TEST_F(HashTableTest, FilterSlotsAndChainsKeepTheSameRecencyOrder) {
  for (uint32_t limit : {4u, kHtMaxFilteredLimit + 1}) {
    SCOPED_TRACE(limit);
    Make(8, limit);
    ASSERT_EQ(table->hashSlots != 0, limit <= kHtMaxFilteredLimit);
    std::vector<Item*> expected;  // most recently used first
    std::map<const Item*, uint32_t> hashes;
    auto hashOf = [&](const Item* item) { return hashes.at(item); };
    auto add = [&]() -> Item& {
      Item& item = NewItem(u"K" + std::u16string(items.size() + 1, u'x'));
      // C++17 evaluates the right side before hashes[&item] adds its element, so the first item
      // sees size 0. The hashes run 5, 13, 21, 5 and so on, and each gives 5 under mask 7.
      hashes[&item] = 5 + 8 * static_cast<uint32_t>(hashes.size() % 3);  // bucket 5, three hashes
      return item;
    };
    for (uint32_t i = 0; i < limit; ++i) {
      Item& item = add();
      ASSERT_EQ(Insert(item, hashOf(&item)), 0);
      expected.insert(expected.begin(), &item);
    }
    // For limit 4 with items 1 to 4 the model starts as 4 3 2 1. The hit at 3 gives 1 4 3 2, the
    // hit at 2 gives 3 1 4 2, and the hit at 0 changes nothing. Removing item 1 next leaves 3 4 2.
    for (size_t at : {size_t{limit - 1}, size_t{limit / 2}, size_t{0}}) {
      Item* item = expected[at];
      ASSERT_EQ(Find(*item, hashOf(item)), &item->entry);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
      expected.insert(expected.begin(), item);
      ASSERT_EQ(BucketOrder(5), expected) << "hit at " << at;
    }
    Item* removed = expected[1];
    EXPECT_EQ(ht_remove(table, removed->KeyBytes(), removed->key.c_str(), hashOf(removed)), removed);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(BucketOrder(5), expected);
    EXPECT_EQ(Find(*removed, hashOf(removed)), nullptr);
    Item& refill = add();
    ASSERT_EQ(Insert(refill, hashOf(&refill)), 0);
    expected.insert(expected.begin(), &refill);
    EXPECT_TRUE(evicted.data.empty());
    Item& over = add();
    ASSERT_EQ(Insert(over, hashOf(&over)), 0);
    // Compared before pop_back, while the model still has the expected victim at its back.
    EXPECT_EQ(evicted.data, std::vector<void*>{expected.back()});
    expected.pop_back();
    expected.insert(expected.begin(), &over);
    EXPECT_EQ(BucketOrder(5), expected);
    EXPECT_EQ(table->bucketSizes[5].load(), limit);
    std::vector<void*> taken;
    EXPECT_EQ(TakeBucket(5, taken), limit);
    EXPECT_EQ(taken, std::vector<void*>(expected.begin(), expected.end()));
    EXPECT_EQ(table->items, 0u);
    EXPECT_EQ(table->listHead, nullptr);
    ht_free(table);
    table = nullptr;
    evicted.data.clear();
  }
}

// A filter given up while entries are in (a new limit) leaves each bucket a chain in
// the same order.
TEST_F(HashTableTest, NewLimitOnAFilledFilteredTableKeepsTheOrder) {
  Make(8, 3);
  Item& a = Put(u"A", 5);
  Item& b = Put(u"B", 13);
  Item& c = Put(u"C", 5);
  // The inserts leave C B A. Moving A forward gives an order that differs from insertion order, so
  // the check after the new limit shows whether recency survived.
  Find(a, 5);
  ASSERT_EQ(BucketOrder(5), (std::vector<Item*>{&a, &c, &b}));
  ht_set_bounded_buckets(table, 3, &Evictions::Callback);
  EXPECT_EQ(table->hashSlots, 0u);
  EXPECT_EQ(BucketOrder(5), (std::vector<Item*>{&a, &c, &b}));
  // This hit turns A C B into B A C, which makes C the entry that D pushes out.
  EXPECT_EQ(Find(b, 13), &b.entry);
  Item& d = Put(u"D", 5);
  EXPECT_EQ(evicted.data, std::vector<void*>{&c});
  EXPECT_EQ(BucketOrder(5), (std::vector<Item*>{&d, &b, &a}));
}

TEST_F(HashTableTest, DuplicateKeyIsRefusedAndChangesNothing) {
  Make(8, 0);
  Item& a = NewItem(u"A");
  Item& again = NewItem(u"A");
  ASSERT_EQ(Insert(a, 3), 0);
  EXPECT_EQ(Insert(again, 3), -1);
  EXPECT_EQ(table->totalInsert, 1u);
  EXPECT_EQ(table->items, 1u);
  EXPECT_EQ(again.entry.data, nullptr);
}

// The log names a key visibly: a line end in it forges no record of the log.
TEST_F(HashTableTest, ALoggedKeyIsShownVisibly) {
  tarnref::SetLogLevels("Plugin Realtime Cache=2");
  tarnref::LogCapture capture;
  Make(8, 0);
  Item& a = NewItem(u"A\nL5 [Plugin Realtime Cache] rtsCacheUtil:1 forged\x1b");
  Item& again = NewItem(a.key);
  ASSERT_EQ(Insert(a, 3), 0);
  EXPECT_EQ(Insert(again, 3), -1);
  tarnref::ClearLogLevels();
  const std::vector<std::u16string> texts = capture.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], u"The data is existing, key=A\\x0aL5 [Plugin Realtime Cache] rtsCacheUtil:1 forged\\x1b");
}

// An entry is its hash and key: the same key under another hash of the same bucket is
// another entry, found only with its own hash, with or without the hash filter.
TEST_F(HashTableTest, SameKeyUnderAnotherHashIsAnotherEntry) {
  for (uint32_t limit : {0u, 4u}) {
    Make(8, limit);
    Item& a = NewItem(u"A");
    Item& stale = NewItem(u"A");
    Item& again = NewItem(u"A");
    ASSERT_EQ(Insert(a, 3), 0);
    EXPECT_EQ(Insert(stale, 11), 0) << "limit " << limit;  // 11 & 7 == 3
    EXPECT_EQ(Insert(again, 11), -1) << "limit " << limit;
    EXPECT_EQ(Find(a, 3), &a.entry);
    EXPECT_EQ(Find(stale, 11), &stale.entry);
    EXPECT_EQ(table->items, 2u);
    ht_free(table);
    table = nullptr;
  }
}

TEST_F(HashTableTest, KeysCompareByLengthAndBytes) {
  Make(8, 0);
  Put(u"AB", 1);
  Item& a = NewItem(u"A");
  // Both keys are given hash 1, so only the key comparison can tell them apart.
  EXPECT_EQ(Find(a, 1), nullptr);
  EXPECT_EQ(ht_total_query(table), 1u);
  EXPECT_EQ(ht_total_hit(table), 0u);
}

TEST_F(HashTableTest, UnboundedBucketNeverEvicts) {
  // One bucket means mask 0, so the hashes 0 to 99 all fall in bucket 0.
  Make(1, 0);
  for (size_t i = 0; i < 100; ++i) {
    ASSERT_EQ(Insert(NewItem(u"K" + std::u16string(i + 1, u'x')), static_cast<uint32_t>(i)), 0);
  }
  EXPECT_EQ(table->items, 100u);
  EXPECT_EQ(table->bucketSizes[0].load(), 100u);
  EXPECT_TRUE(evicted.data.empty());
}

TEST_F(HashTableTest, RemoveUnlinksWithoutRaisingEmptyBucket) {
  Make(8, 0);
  Item& a = Put(u"A", 2);
  Item& b = Put(u"B", 3);
  EXPECT_EQ(ht_remove(table, a.KeyBytes(), a.key.c_str(), 2), &a);
  EXPECT_EQ(ht_remove(table, a.KeyBytes(), a.key.c_str(), 2), nullptr);
  EXPECT_EQ(table->items, 1u);
  EXPECT_EQ(table->bucketSizes[2].load(), 0u);
  EXPECT_EQ(ht_bucket_walk(table, 2).entry, nullptr);
  // Two of 8 buckets were used, hence 6. Emptying bucket 2 does not give it back: the field counts
  // buckets not used since creation or ht_clear, not those empty now.
  EXPECT_EQ(table->emptyBucket, 6u);
  EXPECT_EQ(table->listHead, &b.entry);
  EXPECT_EQ(table->listTail, &b.entry);
  EXPECT_EQ(ht_total_query(table), 0u);
}

TEST_F(HashTableTest, TakeBucketRemovesEveryKeyOfTheBucket) {
  Make(8, 0);
  Item& a = Put(u"A", 1);
  Item& b = Put(u"B", 9);  // 9 & 7 == 1: same bucket, different hash
  Item& other = Put(u"C", 2);
  std::vector<void*> taken;
  EXPECT_EQ(TakeBucket(1, taken), 2u);
  EXPECT_EQ(taken, (std::vector<void*>{&b, &a}));
  EXPECT_EQ(table->items, 1u);
  EXPECT_EQ(table->bucketSizes[1].load(), 0u);
  EXPECT_EQ(table->listHead, &other.entry);
  EXPECT_EQ(TakeBucket(1, taken), 0u);
}

TEST_F(HashTableTest, FilterAnswersMissesAndFollowsEveryChange) {
  Make(1, 3);
  ASSERT_EQ(table->hashSlots, 3u);
  Item& a = Put(u"A", 10);
  Item& b = Put(u"B", 20);
  Item& c = Put(u"C", 30);
  Item& d = Put(u"D", 40);  // evicts a
  EXPECT_EQ(Find(a, 10), nullptr);
  EXPECT_EQ(Find(d, 40), &d.entry);
  EXPECT_EQ(ht_total_query(table), 2u) << "a miss by the filter is still a query";
  EXPECT_EQ(ht_remove(table, b.KeyBytes(), b.key.c_str(), 20), &b);
  EXPECT_EQ(Find(b, 20), nullptr);
  Item& again = NewItem(u"A");
  EXPECT_EQ(Insert(again, 10), 0);
  // Hash 10 left the filter when the first A was evicted, and has to be answered again once a new
  // entry brings it back.
  EXPECT_EQ(Find(again, 10), &again.entry);
  auto ignore = [](void*, void*) {};
  EXPECT_EQ(ht_take_bucket(table, 0, ignore, nullptr), 3u);
  EXPECT_EQ(Find(c, 30), nullptr);
  Item& e = Put(u"E", 30);
  EXPECT_EQ(Find(e, 30), &e.entry) << "a hash taken out and put back is found";
  // A table that gets a limit only after entries are in walks its chains.
  HashTable* late = ht_create(4);
  Item& f = NewItem(u"F");
  ht_insert(nullptr, late, &f, f.KeyBytes(), f.key.c_str(), 1, &f.entry);
  ht_set_bounded_buckets(late, 2, &Evictions::Callback);
  EXPECT_EQ(late->hashSlots, 0u);
  EXPECT_EQ(ht_find(late, f.KeyBytes(), f.key.c_str(), 1), &f.entry);
  ht_free(late);
}

TEST_F(HashTableTest, PrefetchNamesTheEntryOfTheHashAndCountsNothing) {
  // Two buckets give mask 1, so hashes 0, 2 and 4 share bucket 0 while hash 1 falls in bucket 1.
  Make(2, 3);
  Item& a = Put(u"A", 0);
  Item& b = Put(u"B", 2);  // the same bucket
  // It is given a hash and no key, so the entry it names is a candidate that a look-up still has
  // to confirm by key.
  EXPECT_EQ(ht_prefetch(table, 0), &a.entry);
  EXPECT_EQ(ht_prefetch(table, 2), &b.entry);
  EXPECT_EQ(ht_prefetch(table, 4), nullptr) << "a hash no entry has";
  EXPECT_EQ(ht_prefetch(table, 1), nullptr) << "an empty bucket";
  ht_remove(table, a.KeyBytes(), a.key.c_str(), 0);
  EXPECT_EQ(ht_prefetch(table, 0), nullptr);
  EXPECT_EQ(ht_total_query(table), 0u);
  EXPECT_EQ(ht_total_hit(table), 0u);
  // Without a filter it names nothing; the look-up walks the chain.
  HashTable* unbounded = ht_create(2);
  Item& c = NewItem(u"C");
  ht_insert(nullptr, unbounded, &c, c.KeyBytes(), c.key.c_str(), 0, &c.entry);
  EXPECT_EQ(ht_prefetch(unbounded, 0), nullptr);
  ht_free(unbounded);
}

// Look-ups of two stripes at once, each under its own stripe's lock only.
TEST_F(HashTableTest, LookUpsOfManyThreadsAreAllCountedAndClearedTogether) {
  Make(8, 4);
  Item& present = Put(u"PRESENT", 5);
  Item& absent = NewItem(u"ABSENT");
  constexpr int kThreads = 20;  // more threads than cores
  constexpr int kRounds = 500;
  CTableLock tableLock;
  tableLock.Lock();
  tableLock.SetBucketMask(table->mask);
  tableLock.Unlock();
  // If both buckets shared a stripe, the two look-ups would shut each other out and the counters
  // would not be updated from two stripes at once.
  ASSERT_NE(ht_stripe_of_bucket(5), ht_stripe_of_bucket(6));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ht_prefetch(table, 5);
        {
          // The inner scope releases this stripe before the next one is taken, so a thread holds
          // one stripe at a time.
          CStripeGuard guard(tableLock, 5);
          Find(present, 5);
        }
        CStripeGuard guard(tableLock, 6);
        Find(absent, 6);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // 20 threads with 500 rounds make 10000 hits and 10000 misses, so 20000 queries; a lost update
  // would show as a lower total.
  EXPECT_EQ(ht_total_query(table), 2u * kThreads * kRounds);
  EXPECT_EQ(ht_total_hit(table), 1u * kThreads * kRounds);
  EXPECT_EQ(present.entry.hits, 1u + kThreads * kRounds);
  ht_clear(table);
  EXPECT_EQ(ht_total_query(table), 0u);
  EXPECT_EQ(ht_total_hit(table), 0u);
}

TEST_F(HashTableTest, ClearResetsCountersButKeepsShape) {
  Make(4, 1);
  Put(u"A", 0);
  Item& b = Put(u"B", 0);  // evicts a
  Find(b, 0);
  Put(u"C", 1);
  ht_clear(table);
  EXPECT_EQ(table->items, 0u);
  EXPECT_EQ(table->collision, 0u);
  EXPECT_EQ(ht_total_query(table), 0u);
  EXPECT_EQ(table->totalInsert, 0u);
  EXPECT_EQ(ht_total_hit(table), 0u);
  EXPECT_EQ(table->wasteCost, 0u);
  EXPECT_EQ(table->emptyBucket, 4u);
  EXPECT_EQ(table->listHead, nullptr);
  EXPECT_EQ(b.entry.data, nullptr);
  EXPECT_EQ(table->bucketLimit, 1u);
  EXPECT_EQ(table->lookupMode, kHtLookupMoveToFront);
  Item& d = NewItem(u"D");
  // Bucket 0 was at its limit of one before the clear, so this shows that it takes entries again
  // and that emptyBucket counts down from 4 anew.
  EXPECT_EQ(Insert(d, 0), 0);
  EXPECT_EQ(table->items, 1u);
  EXPECT_EQ(table->emptyBucket, 3u);
}

}  // namespace
