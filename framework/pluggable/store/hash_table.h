// Bounded hash table: buckets kept in most-recently-used order, a per-bucket limit that
// evicts the least recently used entry, and an insertion-order list through all entries.
// Entries live in the caller's memory; the table allocates only at creation. It takes no
// lock: REQUIRES the owner's table lock around every operation but ht_hash.
#pragma once

#include <cstdint>

struct HashEntry {
  void* data;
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

// Releases an evicted entry's data; called with the table lock held.
typedef void (*HashEvictCallback)(void* arg, void* data);

constexpr uint32_t kHtLookupMoveToFront = 2;

struct HashTable {
  uint32_t items;
  uint32_t bucketCount;
  HashEvictCallback evictCallback;
  uint32_t lookupMode;
  HashEntry** bucketHeads;
  HashEntry** bucketTails;
  uint32_t* bucketSizes;
  uint32_t mask;
  uint32_t bucketLimit;
  // Every look-up writes the counters below: apart from the fields above, which look-ups
  // only read, so that a table used from many cores keeps those in every core's cache.
  unsigned char counterSpacing[64];
  uint32_t collision;
  uint32_t totalQuery;
  uint32_t totalInsert;
  uint32_t totalHit;
  uint32_t wasteCost;
  uint32_t emptyBucket;
  HashEntry* listHead;  // oldest
  HashEntry* listTail;  // newest
  unsigned char filterSpacing[64];
  // The hashes of each bucket's entries, unordered, hashSlots per bucket, and beside
  // each hash its entry: a look-up goes from the hash straight to the entry that may
  // hold its key instead of walking the chain (a walk is one dependent cache miss per
  // entry, under the table lock), and a hash no entry has is answered without touching
  // any. Null, with hashSlots 0, for unbounded tables or when memory was short: the
  // chain is walked.
  uint32_t* bucketHashes;
  uint32_t hashSlots;
  HashEntry** slotEntries;
};

// Jenkins' one-at-a-time hash.
uint32_t ht_hash(const void* key, uint32_t keyLength);

// Null when memory runs out or the bucket count cannot be a 32-bit power of two.
HashTable* ht_create(uint32_t requestedBuckets);
void ht_set_bounded_buckets(HashTable* table, uint32_t limit, HashEvictCallback callback);
// 0 inserted, -1 the key is already present (nothing changed).
int ht_insert(void* arg, HashTable* table, void* data, uint32_t keyLength, const void* key, uint32_t hash,
              HashEntry* entry);
HashEntry* ht_find(HashTable* table, uint32_t keyLength, const void* key, uint32_t hash);
// The removed entry's data, or null.
void* ht_remove(HashTable* table, uint32_t keyLength, const void* key, uint32_t hash);
// Empties the bucket the hash selects, whatever the keys; visit(arg, data) gets each
// former data pointer in chain order. Returns the number taken.
uint32_t ht_take_bucket(HashTable* table, uint32_t hash, void (*visit)(void* arg, void* data), void* arg);
// Forgets every entry without releasing it; collect the data first by the list walk.
void ht_clear(HashTable* table);
void ht_free(HashTable* table);
