#include "pluggable/store/hash_table.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/log/log_record.h"
#include "platform/memory.h"
#include "pluggable/store/thread_lane.h"

namespace {

constexpr char16_t kLogSource[] = u"hashTable";

// What ht_prefetch reads without the table lock (bucket sizes and heads, filter slots,
// an entry's bucket links) is written through Publish and read there through Peek:
// atomic accesses, plain moves on x86, so that a reader outside the lock sees some
// value at any moment and there is no data race. Release and acquire: an entry named
// by a slot or a link was made (its chunk taken from the pool, perhaps in a block just
// allocated) before the reader follows the pointer to read its links.
template <typename T>
void Publish(T* field, T value) {
  __atomic_store_n(field, value, __ATOMIC_RELEASE);
}

template <typename T>
T Peek(const T* field) {
  return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}

bool KeyEquals(const HashEntry* entry, uint32_t keyLength, const void* key) {
  return entry->keyLength == keyLength && std::memcmp(entry->key, key, keyLength) == 0;
}

// Look-ups and the duplicate check compare the hash kept in the entry first: a full
// bucket is then walked touching one cache line per entry, and keys of equal length and
// long common prefixes (paths) are compared only on a real match. An entry is known by
// its hash and key together: one filed under a hash that is not its key's (a caller's
// stale hash) is never the answer to a look-up with the key's own hash, and does not
// keep that look-up's record from being created.
bool EntryMatches(const HashEntry* entry, uint32_t hash, uint32_t keyLength, const void* key) {
  return entry->hash == hash && KeyEquals(entry, keyLength, key);
}

void UnlinkFromBucket(HashTable* table, uint32_t bucket, HashEntry* entry) {
  if (entry->bucketPrev != nullptr) {
    Publish(&entry->bucketPrev->bucketNext, entry->bucketNext);
  } else {
    Publish(&table->bucketHeads[bucket], entry->bucketNext);
  }
  if (entry->bucketNext != nullptr) {
    Publish(&entry->bucketNext->bucketPrev, entry->bucketPrev);
  } else {
    table->bucketTails[bucket] = entry->bucketPrev;
  }
  Publish(&entry->bucketNext, static_cast<HashEntry*>(nullptr));
  Publish(&entry->bucketPrev, static_cast<HashEntry*>(nullptr));
}

void PushBucketFront(HashTable* table, uint32_t bucket, HashEntry* entry) {
  HashEntry* head = table->bucketHeads[bucket];
  Publish(&entry->bucketPrev, static_cast<HashEntry*>(nullptr));
  Publish(&entry->bucketNext, head);
  if (head != nullptr) {
    Publish(&head->bucketPrev, entry);
  } else {
    table->bucketTails[bucket] = entry;
  }
  Publish(&table->bucketHeads[bucket], entry);
}

void UnlinkFromList(HashTable* table, HashEntry* entry) {
  if (entry->listPrev != nullptr) {
    entry->listPrev->listNext = entry->listNext;
  } else {
    table->listHead = entry->listNext;
  }
  if (entry->listNext != nullptr) {
    entry->listNext->listPrev = entry->listPrev;
  } else {
    table->listTail = entry->listPrev;
  }
  entry->listPrev = nullptr;
  entry->listNext = nullptr;
}

void AppendToList(HashTable* table, HashEntry* entry) {
  entry->listNext = nullptr;
  entry->listPrev = table->listTail;
  if (table->listTail != nullptr) {
    table->listTail->listNext = entry;
  } else {
    table->listHead = entry;
  }
  table->listTail = entry;
}

// Takes the entry out of its bucket and the insertion list; the former data pointer.
void* DetachEntry(HashTable* table, uint32_t bucket, HashEntry* entry) {
  UnlinkFromBucket(table, bucket, entry);
  UnlinkFromList(table, entry);
  --table->items;
  Publish(&table->bucketSizes[bucket], table->bucketSizes[bucket] - 1);
  void* data = entry->data;
  entry->data = nullptr;
  return data;
}

// Largest bucket limit that gets a hash filter (slots are allocated for every bucket).
constexpr uint32_t kMaxFilteredLimit = 256;

size_t SlotBase(const HashTable* table, uint32_t bucket) { return static_cast<size_t>(bucket) * table->hashSlots; }

// The bucket's entry filed under this hash and key, found through the filter; null
// when none. REQUIRES: the table has a filter.
HashEntry* FilterFind(const HashTable* table, uint32_t bucket, uint32_t hash, uint32_t keyLength, const void* key) {
  const size_t base = SlotBase(table, bucket);
  const uint32_t* slots = table->bucketHashes + base;
  const uint32_t count = table->bucketSizes[bucket];
  for (uint32_t i = 0; i < count; ++i) {
    if (slots[i] != hash) continue;
    HashEntry* candidate = table->slotEntries[base + i];
    if (KeyEquals(candidate, keyLength, key)) return candidate;
  }
  return nullptr;
}

// REQUIRES: the bucket's size not yet raised for the entry.
void FilterAdd(HashTable* table, uint32_t bucket, uint32_t slot, HashEntry* entry) {
  const size_t at = SlotBase(table, bucket) + slot;
  Publish(&table->bucketHashes[at], entry->hash);
  Publish(&table->slotEntries[at], entry);
}

// REQUIRES: the entry is in the bucket's slots (sizes not yet lowered).
void FilterRemove(HashTable* table, uint32_t bucket, const HashEntry* entry) {
  const size_t base = SlotBase(table, bucket);
  const uint32_t last = table->bucketSizes[bucket] - 1;
  for (uint32_t i = 0; i <= last; ++i) {
    if (table->slotEntries[base + i] == entry) {
      Publish(&table->bucketHashes[base + i], table->bucketHashes[base + last]);
      Publish(&table->slotEntries[base + i], table->slotEntries[base + last]);
      return;
    }
  }
}

// Look-ups walk the chains from now on. The arrays stay until the table is freed: a
// prefetch outside the lock may still be reading them.
void DropFilter(HashTable* table) { Publish(&table->hashSlots, 0u); }

// Only while no look-up can run: at set-up and when the table is freed.
void FreeFilter(HashTable* table) {
  std::free(table->bucketHashes);
  std::free(table->slotEntries);
  table->bucketHashes = nullptr;
  table->slotEntries = nullptr;
  table->hashSlots = 0;
}

// The entry filed under this hash and key in the bucket, by the filter or by the chain.
HashEntry* FindInBucket(const HashTable* table, uint32_t bucket, uint32_t hash, uint32_t keyLength, const void* key) {
  if (table->hashSlots != 0) return FilterFind(table, bucket, hash, keyLength, key);
  for (HashEntry* e = table->bucketHeads[bucket]; e != nullptr; e = e->bucketNext) {
    if (EntryMatches(e, hash, keyLength, key)) return e;
  }
  return nullptr;
}

// Keys are UTF-16 texts with their terminator.
const char16_t* KeyText(const void* key) { return static_cast<const char16_t*>(key); }

}  // namespace

uint32_t ht_hash(const void* key, uint32_t keyLength) {
  const auto* bytes = static_cast<const unsigned char*>(key);
  uint32_t h = 0;
  for (uint32_t i = 0; i < keyLength; ++i) {
    h += bytes[i];
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

HashTable* ht_create(uint32_t requestedBuckets) {
  if (requestedBuckets > 0x80000000u) {
    RTS_LOG(3, "allocate memory for hash table failed");
    return nullptr;
  }
  uint32_t buckets = 1;
  if (requestedBuckets > 1) {
    buckets = 2;
    while (buckets < requestedBuckets) buckets <<= 1;
  }
  auto* table = new (std::nothrow) HashTable();
  if (table == nullptr) {
    RTS_LOG(3, "allocate memory for hash table failed");
    return nullptr;
  }
  table->bucketHeads = static_cast<HashEntry**>(std::calloc(buckets, sizeof(HashEntry*)));
  if (table->bucketHeads == nullptr) {
    RTS_LOG(3, "allocate memory for hash table failed");
    delete table;
    return nullptr;
  }
  table->bucketTails = static_cast<HashEntry**>(std::calloc(buckets, sizeof(HashEntry*)));
  if (table->bucketTails == nullptr) {
    RTS_LOG(3, "allocate memory for hash table failed");
    std::free(table->bucketHeads);
    delete table;
    return nullptr;
  }
  table->bucketSizes = static_cast<uint32_t*>(std::calloc(buckets, sizeof(uint32_t)));
  if (table->bucketSizes == nullptr) {
    RTS_LOG(3, "allocate memory for hash table failed");
    std::free(table->bucketTails);
    std::free(table->bucketHeads);
    delete table;
    return nullptr;
  }
  table->bucketCount = buckets;
  table->mask = buckets - 1;
  table->emptyBucket = buckets;
  return table;
}

void ht_set_bounded_buckets(HashTable* table, uint32_t limit, HashEvictCallback callback) {
  if (limit != 0 && callback == nullptr) {
    RTS_LOG(3, "ht_set_bounded_buckets: The bucket callback function is NULL but the limit is ", limit);
  }
  table->bucketLimit = limit;
  table->evictCallback = callback;
  // The filter holds at most the limit per bucket: set it up only while nothing is in.
  FreeFilter(table);
  if (limit != 0 && limit <= kMaxFilteredLimit && callback != nullptr && table->items == 0) {
    const size_t slots = static_cast<size_t>(table->bucketCount) * limit;
    // Zeroed: ht_prefetch may read a slot before its first entry is written (it sees
    // sizes and slots in no set order), and must find a null entry there, never garbage.
    table->bucketHashes = static_cast<uint32_t*>(std::calloc(slots, sizeof(uint32_t)));
    table->slotEntries = static_cast<HashEntry**>(std::calloc(slots, sizeof(HashEntry*)));
    if (table->bucketHashes != nullptr && table->slotEntries != nullptr) {
      platform::AdviseLargePages(table->bucketHashes, slots * sizeof(uint32_t));
      platform::AdviseLargePages(table->slotEntries, slots * sizeof(HashEntry*));
      table->hashSlots = limit;
    } else {
      FreeFilter(table);
    }
  }
}

int ht_insert(void* arg, HashTable* table, void* data, uint32_t keyLength, const void* key, uint32_t hash,
              HashEntry* entry) {
  const uint32_t bucket = hash & table->mask;
  // The same identity as a look-up's: hash, then key. A create in a full bucket whose
  // hash the filter lacks is then decided without touching any of its entries.
  if (FindInBucket(table, bucket, hash, keyLength, key) != nullptr) {
    RTS_LOG(2, "The data is existing, key=", KeyText(key));
    return -1;
  }
  entry->data = data;
  entry->key = key;
  entry->keyLength = keyLength;
  entry->hash = hash;
  entry->hits = 0;
  entry->listPrev = nullptr;
  entry->listNext = nullptr;
  const uint32_t sizeBefore = table->bucketSizes[bucket];
  PushBucketFront(table, bucket, entry);

  // Without a callback an evicted entry could not be released: such a table grows instead.
  if (table->bucketLimit != 0 && sizeBefore >= table->bucketLimit && table->evictCallback != nullptr) {
    HashEntry* victim = table->bucketTails[bucket];
    UnlinkFromBucket(table, bucket, victim);
    UnlinkFromList(table, victim);
    table->wasteCost += victim->hits;
    if (table->hashSlots != 0) {
      FilterRemove(table, bucket, victim);
      FilterAdd(table, bucket, sizeBefore - 1, entry);
    }
    void* victimData = victim->data;
    victim->data = nullptr;
    table->evictCallback(arg, victimData);
    RTS_LOG(2, "Reach limited bucket, remote last item, key=", KeyText(key));
    ++table->collision;
  } else {
    if (sizeBefore == 0) --table->emptyBucket;
    if (table->hashSlots != 0) {
      if (sizeBefore < table->hashSlots) {
        FilterAdd(table, bucket, sizeBefore, entry);
      } else {
        DropFilter(table);  // a bucket outgrew its limit: walk chains from now on
      }
    }
    Publish(&table->bucketSizes[bucket], sizeBefore + 1);
    ++table->items;
  }
  AppendToList(table, entry);
  entry->hits = 1;
  ++table->totalInsert;
  return 0;
}

HashEntry* ht_find(HashTable* table, uint32_t keyLength, const void* key, uint32_t hash) {
  const uint32_t bucket = hash & table->mask;
  HtCounterLane& lane = table->lanes[rts::ThreadLane(kHtCounterLanes)];
  ++lane.query;
  HashEntry* e = FindInBucket(table, bucket, hash, keyLength, key);
  if (e == nullptr) return nullptr;
  ++e->hits;
  ++lane.hit;
  if (table->lookupMode == kHtLookupMoveToFront && table->bucketHeads[bucket] != e) {
    UnlinkFromBucket(table, bucket, e);
    PushBucketFront(table, bucket, e);
  }
  return e;
}

const HashEntry* ht_prefetch(const HashTable* table, uint32_t hash) {
  const uint32_t bucket = hash & table->mask;
  platform::PrefetchForWrite(&table->bucketHeads[bucket]);
  const uint32_t slots = Peek(&table->hashSlots);
  if (slots == 0) return nullptr;
  uint32_t count = Peek(&table->bucketSizes[bucket]);
  if (count > slots) count = slots;
  const size_t base = SlotBase(table, bucket);
  const HashEntry* found = nullptr;
  for (uint32_t i = 0; i < count && found == nullptr; ++i) {
    if (Peek(&table->bucketHashes[base + i]) == hash) found = Peek(&table->slotEntries[base + i]);
  }
  // The move to the front rewrites the head and the found entry's neighbours.
  if (const HashEntry* head = Peek(&table->bucketHeads[bucket])) platform::PrefetchForWrite(head);
  if (found == nullptr) return nullptr;
  platform::PrefetchForWrite(found);
  if (const HashEntry* prev = Peek(&found->bucketPrev)) platform::PrefetchForWrite(prev);
  if (const HashEntry* next = Peek(&found->bucketNext)) platform::PrefetchForWrite(next);
  return found;
}

void* ht_remove(HashTable* table, uint32_t keyLength, const void* key, uint32_t hash) {
  const uint32_t bucket = hash & table->mask;
  HashEntry* e = FindInBucket(table, bucket, hash, keyLength, key);
  if (e == nullptr) return nullptr;
  if (table->hashSlots != 0) FilterRemove(table, bucket, e);
  return DetachEntry(table, bucket, e);
}

uint32_t ht_take_bucket(HashTable* table, uint32_t hash, void (*visit)(void* arg, void* data), void* arg) {
  const uint32_t bucket = hash & table->mask;
  uint32_t taken = 0;
  while (HashEntry* e = table->bucketHeads[bucket]) {
    // The bucket ends empty: its slots need no upkeep.
    void* data = DetachEntry(table, bucket, e);
    ++taken;
    visit(arg, data);
  }
  return taken;
}

void ht_clear(HashTable* table) {
  for (uint32_t b = 0; b < table->bucketCount; ++b) {
    for (HashEntry* e = table->bucketHeads[b]; e != nullptr; e = e->bucketNext) e->data = nullptr;
    Publish(&table->bucketHeads[b], static_cast<HashEntry*>(nullptr));
    Publish(&table->bucketSizes[b], 0u);
  }
  std::memset(table->bucketTails, 0, sizeof(HashEntry*) * table->bucketCount);
  table->items = 0;
  table->collision = 0;
  for (HtCounterLane& lane : table->lanes) lane = HtCounterLane{};
  table->totalInsert = 0;
  table->wasteCost = 0;
  table->emptyBucket = table->bucketCount;
  table->listHead = nullptr;
  table->listTail = nullptr;
}

void ht_free(HashTable* table) {
  if (table == nullptr) return;
  for (uint32_t b = 0; b < table->bucketCount; ++b) {
    for (HashEntry* e = table->bucketHeads[b]; e != nullptr; e = e->bucketNext) e->data = nullptr;
  }
  FreeFilter(table);
  std::free(table->bucketSizes);
  std::free(table->bucketTails);
  std::free(table->bucketHeads);
  delete table;
}

uint32_t ht_total_query(const HashTable* table) {
  uint32_t total = 0;
  for (const HtCounterLane& lane : table->lanes) total += lane.query;
  return total;
}

uint32_t ht_total_hit(const HashTable* table) {
  uint32_t total = 0;
  for (const HtCounterLane& lane : table->lanes) total += lane.hit;
  return total;
}
