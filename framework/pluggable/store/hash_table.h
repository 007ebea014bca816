// Bounded hash table: buckets kept in most-recently-used order, a per-bucket limit that
// evicts the least recently used entry, and an insertion-order list through all entries.
// Entries live in the caller's memory; the table allocates only at creation. It takes no
// lock; its owner guards it in stripes of buckets (bucket b in stripe b % kHtStripes):
// - ht_find, ht_bucket_walk and the entries they give: the stripe of the bucket;
// - ht_insert, ht_remove, ht_take_bucket: that stripe and the table-wide part (the
//   insertion-order list and the counters but the look-up counts), which is one lock;
// - everything else (the insertion-order walk, the counters, ht_total_*, ht_clear,
//   ht_set_bounded_buckets, ht_free): every stripe.
// ht_hash and ht_prefetch need no lock.
#pragma once

#include <atomic>
#include <cstdint>

struct HashEntry {
  void* data;
  // The bucket's chain, in a table without filter only (see HashTable); null otherwise.
  HashEntry* bucketNext;  // less recently used neighbour
  HashEntry* bucketPrev;  // more recently used neighbour
  HashEntry* listPrev;    // older neighbour in insertion order
  HashEntry* listNext;    // newer neighbour in insertion order
  uint32_t keyLength;
  uint32_t hash;  // the hash the entry was inserted under
  const void* key;
  uint32_t hits;
};

static_assert(sizeof(HashEntry) <= 72, "an entry and a record share a 640-byte chunk");

// Releases an evicted entry's data; called inside ht_insert, with what it holds held.
typedef void (*HashEvictCallback)(void* arg, void* data);

constexpr uint32_t kHtLookupMoveToFront = 2;

// Largest bucket limit that gets a hash filter (slots are allocated for every bucket).
constexpr uint32_t kHtMaxFilteredLimit = 256;

// Stripes of buckets that one lock guards together. Hits of 8 threads on 8 reserved
// CPUs, each thread in an order of its own: 14.6-17.5 look-ups in a thousand found their
// stripe held with 64 stripes, 3.6-4.8 with 256, 1.0-1.4 with 1024, the aggregate the
// same within the noise (bench/RESULTS.md); one thread, about one first-level miss
// more a call for the lock and count lines. 1024 cost 64 KiB of locks and 64 KiB of
// look-up counts a table (a stripe per 8 buckets of the default 8192). A table-wide
// operation (purge, save, dump, statistics) takes every stripe; the cache file's load
// takes an insert's locks only (a stripe, the list lock), so it does not grow with the
// stripes.
constexpr uint32_t kHtStripes = 1024;
inline uint32_t ht_stripe_of_bucket(uint32_t bucket) { return bucket & (kHtStripes - 1); }

// Look-up counts are kept per stripe, each on a cache line of its own, and written
// under the stripe's lock: every call counts, and one shared counter line would pass
// from core to core at each of them. The table's counts are the sums (ht_total_query,
// ht_total_hit).
struct alignas(64) HtStripeCounters {
  uint32_t query;
  uint32_t hit;
};

struct HashTable {
  uint32_t items;
  uint32_t bucketCount;
  HashEvictCallback evictCallback;
  uint32_t lookupMode;
  // Each bucket's chain from its most to its least recently used entry, in a table
  // without filter; unused (null) in a table with one. The heads, the sizes and the
  // filter's slots are atomics: ht_prefetch reads them without the table lock.
  std::atomic<HashEntry*>* bucketHeads;
  HashEntry** bucketTails;
  std::atomic<uint32_t>* bucketSizes;
  uint32_t mask;
  uint32_t bucketLimit;
  // Written by inserts and removals only: apart from the fields above, which look-ups
  // only read, so that a table used from many cores keeps those in every core's cache.
  alignas(64) uint32_t collision;
  uint32_t totalInsert;
  uint32_t wasteCost;
  uint32_t emptyBucket;
  HashEntry* listHead;  // oldest
  HashEntry* listTail;  // newest
  // The filter of a bounded table: hashSlots slots per bucket, each the hash of an
  // entry and beside it the entry, and the bucket's slots in its recency order (slot 0
  // the most recently used, the last one the eviction victim). A look-up goes from the
  // hash straight to the entry that may hold its key instead of walking a chain (a walk
  // is one dependent cache miss per entry, under the stripe lock), a hash no entry has is
  // answered without touching any, and moving an entry to the front rewrites the slots
  // the look-up has just read instead of the links of three other entries. Its limit is
  // the table's bucket limit with an eviction callback, so no bucket outgrows it. Null,
  // with hashSlots 0, for unbounded tables, limits above kHtMaxFilteredLimit or when
  // memory was short: buckets are chains then. Set up only while the table is empty.
  // This pointer, hashSlots and slotEntries are set only before the table is published,
  // so ht_prefetch reads them plainly.
  alignas(64) std::atomic<uint32_t>* bucketHashes;
  uint32_t hashSlots;
  std::atomic<HashEntry*>* slotEntries;
  HtStripeCounters stripeCounters[kHtStripes];
};

// Jenkins' one-at-a-time hash.
uint32_t ht_hash(const void* key, uint32_t keyLength);
// Its steps, for a caller that hashes a key while it makes it (one pass over the key):
// ht_hash_finish(ht_hash_byte(...ht_hash_byte(0, b0)..., bn)) == ht_hash(b0..bn).
inline uint32_t ht_hash_byte(uint32_t h, unsigned char byte) {
  h += byte;
  h += h << 10;
  h ^= h >> 6;
  return h;
}
inline uint32_t ht_hash_finish(uint32_t h) {
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

// Null when memory runs out or the bucket count cannot be a 32-bit power of two.
HashTable* ht_create(uint32_t requestedBuckets);
// Before the table is published: ht_prefetch reads the filter's set-up without a lock.
void ht_set_bounded_buckets(HashTable* table, uint32_t limit, HashEvictCallback callback);
// 0 inserted, -1 the key is already present (nothing changed).
int ht_insert(void* arg, HashTable* table, void* data, uint32_t keyLength, const void* key, uint32_t hash,
              HashEntry* entry);
HashEntry* ht_find(HashTable* table, uint32_t keyLength, const void* key, uint32_t hash);
// Asks the cache for the lines a look-up of this hash reads and writes: in a table with
// a filter, the bucket's size and slots up to the one of the entry the filter names for
// the hash, and that entry; in one without, the bucket's head. Returns that entry, for
// the caller to prefetch its data too, or null. To call WITHOUT the table lock: it reads
// with atomic (acquire) loads what the table writes with atomic (release) stores, may
// see the bucket mid-change and then warms lines of no use; nothing it returns may be
// read or written but under the lock. Entries must stay mapped (pool chunks do while
// the pool lives).
// REQUIRES: the table is not freed meanwhile.
const HashEntry* ht_prefetch(const HashTable* table, uint32_t hash);
// The removed entry's data, or null.
void* ht_remove(HashTable* table, uint32_t keyLength, const void* key, uint32_t hash);
// Empties the bucket the hash selects, whatever the keys; visit(arg, data) gets each
// former data pointer from the most to the least recently used. Returns the number taken.
uint32_t ht_take_bucket(HashTable* table, uint32_t hash, void (*visit)(void* arg, void* data), void* arg);
// Walks a bucket from its most to its least recently used entry, whichever way the table
// keeps it:  for (HtBucketWalk w = ht_bucket_walk(t, b); w.entry != nullptr; ht_bucket_step(&w))
struct HtBucketWalk {
  const HashTable* table;
  uint32_t bucket;
  uint32_t position;
  HashEntry* entry;  // null past the last one
};
HtBucketWalk ht_bucket_walk(const HashTable* table, uint32_t bucket);
void ht_bucket_step(HtBucketWalk* walk);
// Look-ups counted and look-ups that found their key, over all stripes.
uint32_t ht_total_query(const HashTable* table);
uint32_t ht_total_hit(const HashTable* table);
// Forgets every entry without releasing it; collect the data first by the list walk.
void ht_clear(HashTable* table);
void ht_free(HashTable* table);
