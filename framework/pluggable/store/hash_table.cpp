#include "pluggable/store/hash_table.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/log/log_record.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace {

constexpr char16_t kLogSource[] = u"hashTable";

// What ht_prefetch reads without the table lock (bucket sizes and heads, filter slots)
// is written through Publish and read there through Peek: atomic accesses, plain moves
// on x86, so that a reader outside the lock sees some value at any moment and there is
// no data race. Release and acquire: an entry named by a slot was made (its chunk taken
// from the pool, perhaps in a block just allocated) before a reader gets its address.
template <typename T>
void Publish(std::atomic<T>& field, typename std::atomic<T>::value_type value) {
  field.store(value, std::memory_order_release);
}

template <typename T>
T Peek(const std::atomic<T>& field) {
  return field.load(std::memory_order_acquire);
}

// Reads under the stripe lock: every store to the field was made under the same lock,
// which orders it before this read, so relaxed is enough.
template <typename T>
T Held(const std::atomic<T>& field) {
  return field.load(std::memory_order_relaxed);
}

// The arrays of atomics come from calloc: all-zero bytes are a zero size and a null
// entry, and pages no bucket touches stay unmapped.
template <typename T>
std::atomic<T>* CallocAtomics(size_t count) {
  static_assert(std::atomic<T>::is_always_lock_free && sizeof(std::atomic<T>) == sizeof(T),
                "an array of atomics has the layout of the plain array");
  return static_cast<std::atomic<T>*>(std::calloc(count, sizeof(std::atomic<T>)));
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

// Chains, in a table without filter.

void UnlinkFromBucket(HashTable* table, uint32_t bucket, HashEntry* entry) {
  if (entry->bucketPrev != nullptr) {
    entry->bucketPrev->bucketNext = entry->bucketNext;
  } else {
    Publish(table->bucketHeads[bucket], entry->bucketNext);
  }
  if (entry->bucketNext != nullptr) {
    entry->bucketNext->bucketPrev = entry->bucketPrev;
  } else {
    table->bucketTails[bucket] = entry->bucketPrev;
  }
  entry->bucketNext = nullptr;
  entry->bucketPrev = nullptr;
}

void PushBucketFront(HashTable* table, uint32_t bucket, HashEntry* entry) {
  HashEntry* head = Held(table->bucketHeads[bucket]);
  entry->bucketPrev = nullptr;
  entry->bucketNext = head;
  if (head != nullptr) {
    head->bucketPrev = entry;
  } else {
    table->bucketTails[bucket] = entry;
  }
  Publish(table->bucketHeads[bucket], entry);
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

// The filter's slots, in a table with one: a bucket's slots [0, size) hold its entries
// from the most to the least recently used.

constexpr uint32_t kNoSlot = UINT32_MAX;

size_t SlotBase(const HashTable* table, uint32_t bucket) { return static_cast<size_t>(bucket) * table->hashSlots; }

// The slot of the bucket's entry filed under this hash and key, or kNoSlot. The scan
// steps one pointer and works out the index only where the hash matches: a miss in a
// full bucket compares all 50 hashes, and three counters a slot were most of its work.
uint32_t FilterFind(const HashTable* table, uint32_t bucket, uint32_t hash, uint32_t keyLength, const void* key) {
  const size_t base = SlotBase(table, bucket);
  const std::atomic<uint32_t>* const first = table->bucketHashes + base;
  const std::atomic<uint32_t>* const end = first + Held(table->bucketSizes[bucket]);
  for (const std::atomic<uint32_t>* slot = first; slot != end; ++slot) {
    if (Held(*slot) != hash) continue;
    const auto i = static_cast<uint32_t>(slot - first);
    if (KeyEquals(Held(table->slotEntries[base + i]), keyLength, key)) return i;
  }
  return kNoSlot;
}

void SetSlot(HashTable* table, size_t base, uint32_t slot, HashEntry* entry) {
  Publish(table->bucketHashes[base + slot], entry->hash);
  Publish(table->slotEntries[base + slot], entry);
}

// Slots [from, to) move one up, to [from + 1, to + 1); slot from keeps its content.
void ShiftSlotsUp(HashTable* table, size_t base, uint32_t from, uint32_t to) {
  for (uint32_t i = to; i > from; --i) {
    Publish(table->bucketHashes[base + i], Held(table->bucketHashes[base + i - 1]));
    Publish(table->slotEntries[base + i], Held(table->slotEntries[base + i - 1]));
  }
}

// Slots (from, to) move one down, to [from, to - 1), over slot from.
void ShiftSlotsDown(HashTable* table, size_t base, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i + 1 < to; ++i) {
    Publish(table->bucketHashes[base + i], Held(table->bucketHashes[base + i + 1]));
    Publish(table->slotEntries[base + i], Held(table->slotEntries[base + i + 1]));
  }
}

// Only while no look-up can run: at set-up and when the table is freed.
void FreeFilter(HashTable* table) {
  std::free(table->bucketHashes);
  std::free(table->slotEntries);
  table->bucketHashes = nullptr;
  table->slotEntries = nullptr;
  table->hashSlots = 0;
}

// Before a filter goes while entries are in: each bucket becomes the chain of its slots,
// in the same order.
void ChainSlots(HashTable* table) {
  for (uint32_t b = 0; b < table->bucketCount; ++b) {
    const size_t base = SlotBase(table, b);
    HashEntry* prev = nullptr;
    const uint32_t size = Held(table->bucketSizes[b]);
    for (uint32_t i = 0; i < size; ++i) {
      HashEntry* e = Held(table->slotEntries[base + i]);
      e->bucketPrev = prev;
      e->bucketNext = nullptr;
      if (prev != nullptr) {
        prev->bucketNext = e;
      } else {
        Publish(table->bucketHeads[b], e);
      }
      prev = e;
    }
    table->bucketTails[b] = prev;
  }
}

// Where a bucket keeps an entry: its slot with a filter; without, the entry is its own place.
struct Place {
  HashEntry* entry;  // null when the key is not in the bucket
  uint32_t slot;
};

// The entry filed under this hash and key in the bucket, by the filter or by the chain.
Place FindInBucket(const HashTable* table, uint32_t bucket, uint32_t hash, uint32_t keyLength, const void* key) {
  if (table->hashSlots != 0) {
    const uint32_t slot = FilterFind(table, bucket, hash, keyLength, key);
    if (slot == kNoSlot) return {nullptr, kNoSlot};
    return {Held(table->slotEntries[SlotBase(table, bucket) + slot]), slot};
  }
  for (HashEntry* e = Held(table->bucketHeads[bucket]); e != nullptr; e = e->bucketNext) {
    if (EntryMatches(e, hash, keyLength, key)) return {e, kNoSlot};
  }
  return {nullptr, kNoSlot};
}

// Takes the entry out of its bucket and the insertion list; the former data pointer.
void* DetachEntry(HashTable* table, uint32_t bucket, Place place) {
  const uint32_t size = Held(table->bucketSizes[bucket]);
  if (table->hashSlots != 0) {
    ShiftSlotsDown(table, SlotBase(table, bucket), place.slot, size);
  } else {
    UnlinkFromBucket(table, bucket, place.entry);
  }
  UnlinkFromList(table, place.entry);
  --table->items;
  Publish(table->bucketSizes[bucket], size - 1);
  void* data = place.entry->data;
  place.entry->data = nullptr;
  return data;
}

// Every entry of the bucket forgets its data (entries are the caller's memory).
void ForgetBucketData(const HashTable* table, uint32_t bucket) {
  for (HtBucketWalk w = ht_bucket_walk(table, bucket); w.entry != nullptr; ht_bucket_step(&w)) w.entry->data = nullptr;
}

// Keys are UTF-16 texts with their terminator; a log line shows one visibly.
std::u16string KeyText(const void* key, uint32_t keyLength) {
  const size_t units = keyLength >= 2 ? keyLength / 2 - 1 : 0;
  return platform::ShownName(std::u16string_view(static_cast<const char16_t*>(key), units));
}

}  // namespace

uint32_t ht_hash(const void* key, uint32_t keyLength) {
  const auto* bytes = static_cast<const unsigned char*>(key);
  uint32_t h = 0;
  for (uint32_t i = 0; i < keyLength; ++i) h = ht_hash_byte(h, bytes[i]);
  return ht_hash_finish(h);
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
  table->bucketHeads = CallocAtomics<HashEntry*>(buckets);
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
  table->bucketSizes = CallocAtomics<uint32_t>(buckets);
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
  if (table->hashSlots != 0 && table->items != 0) ChainSlots(table);
  FreeFilter(table);
  if (limit != 0 && limit <= kHtMaxFilteredLimit && callback != nullptr && table->items == 0) {
    const size_t slots = static_cast<size_t>(table->bucketCount) * limit;
    // Zeroed: ht_prefetch may read a slot before its first entry is written (it sees
    // sizes and slots in no set order), and must find a null entry there, never garbage.
    table->bucketHashes = CallocAtomics<uint32_t>(slots);
    table->slotEntries = CallocAtomics<HashEntry*>(slots);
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
  if (FindInBucket(table, bucket, hash, keyLength, key).entry != nullptr) {
    RTS_LOG(2, "The data is existing, key=", KeyText(key, keyLength));
    return -1;
  }
  entry->data = data;
  entry->key = key;
  entry->keyLength = keyLength;
  entry->hash = hash;
  entry->hits = 0;
  entry->bucketNext = nullptr;
  entry->bucketPrev = nullptr;
  entry->listPrev = nullptr;
  entry->listNext = nullptr;
  const uint32_t sizeBefore = Held(table->bucketSizes[bucket]);
  // Without a callback an evicted entry could not be released: such a table grows instead.
  const bool evicts = table->bucketLimit != 0 && sizeBefore >= table->bucketLimit && table->evictCallback != nullptr;
  HashEntry* victim = nullptr;
  if (table->hashSlots != 0) {
    // The filter's limit is the bucket limit: a full bucket evicts, its last slot is the
    // victim's, and the others move up over it.
    const size_t base = SlotBase(table, bucket);
    const uint32_t kept = evicts ? sizeBefore - 1 : sizeBefore;
    if (evicts) victim = Held(table->slotEntries[base + kept]);
    ShiftSlotsUp(table, base, 0, kept);
    SetSlot(table, base, 0, entry);
  } else {
    PushBucketFront(table, bucket, entry);
    if (evicts) {
      victim = table->bucketTails[bucket];
      UnlinkFromBucket(table, bucket, victim);
    }
  }
  if (victim != nullptr) {
    UnlinkFromList(table, victim);
    table->wasteCost += victim->hits;
    void* victimData = victim->data;
    victim->data = nullptr;
    table->evictCallback(arg, victimData);
    RTS_LOG(2, "Reach limited bucket, remote last item, key=", KeyText(key, keyLength));
    ++table->collision;
  } else {
    if (sizeBefore == 0) --table->emptyBucket;
    Publish(table->bucketSizes[bucket], sizeBefore + 1);
    ++table->items;
  }
  AppendToList(table, entry);
  entry->hits = 1;
  ++table->totalInsert;
  return 0;
}

HashEntry* ht_find(HashTable* table, uint32_t keyLength, const void* key, uint32_t hash) {
  const uint32_t bucket = hash & table->mask;
  HtStripeCounters& counters = table->stripeCounters[ht_stripe_of_bucket(bucket)];
  ++counters.query;
  const Place place = FindInBucket(table, bucket, hash, keyLength, key);
  HashEntry* e = place.entry;
  if (e == nullptr) return nullptr;
  ++e->hits;
  ++counters.hit;
  if (table->lookupMode != kHtLookupMoveToFront) return e;
  if (table->hashSlots != 0) {
    if (place.slot != 0) {
      const size_t base = SlotBase(table, bucket);
      ShiftSlotsUp(table, base, 0, place.slot);
      SetSlot(table, base, 0, e);
    }
  } else if (Held(table->bucketHeads[bucket]) != e) {
    UnlinkFromBucket(table, bucket, e);
    PushBucketFront(table, bucket, e);
  }
  return e;
}

const HashEntry* ht_prefetch(const HashTable* table, uint32_t hash) {
  const uint32_t bucket = hash & table->mask;
  // Set before the table was published, which the caller's read of it orders.
  const uint32_t slots = table->hashSlots;
  if (slots == 0) {
    platform::PrefetchForWrite(&table->bucketHeads[bucket]);
    if (const HashEntry* head = Peek(table->bucketHeads[bucket])) platform::PrefetchForWrite(head);
    return nullptr;
  }
  uint32_t count = Peek(table->bucketSizes[bucket]);
  if (count > slots) count = slots;
  const size_t base = SlotBase(table, bucket);
  // The slots' address taken once (an acquire load orders the loads after it, so a field
  // of the table read in the loop would be read again at every slot), one pointer stepped.
  const std::atomic<uint32_t>* const first = table->bucketHashes + base;
  const std::atomic<uint32_t>* const end = first + count;
  for (const std::atomic<uint32_t>* slot = first; slot != end; ++slot) {
    if (Peek(*slot) != hash) continue;
    const auto i = static_cast<uint32_t>(slot - first);
    const HashEntry* found = Peek(table->slotEntries[base + i]);
    if (found == nullptr) return nullptr;
    // A hit counts in the entry and moves it to the front: the slots up to its own are
    // rewritten (their hashes the loop above has read).
    platform::PrefetchRange(&found->hits, sizeof(found->hits), true);
    platform::PrefetchRange(found, offsetof(HashEntry, hits), false);
    if (i != 0) {
      platform::PrefetchRange(&table->bucketHashes[base], sizeof(table->bucketHashes[0]) * (i + 1), true);
      platform::PrefetchRange(&table->slotEntries[base], sizeof(table->slotEntries[0]) * (i + 1), true);
    }
    return found;
  }
  return nullptr;
}

void* ht_remove(HashTable* table, uint32_t keyLength, const void* key, uint32_t hash) {
  const uint32_t bucket = hash & table->mask;
  const Place place = FindInBucket(table, bucket, hash, keyLength, key);
  if (place.entry == nullptr) return nullptr;
  return DetachEntry(table, bucket, place);
}

uint32_t ht_take_bucket(HashTable* table, uint32_t hash, void (*visit)(void* arg, void* data), void* arg) {
  const uint32_t bucket = hash & table->mask;
  uint32_t taken = 0;
  if (table->hashSlots != 0) {
    // The bucket is emptied first; its slots still name the entries, in order.
    const size_t base = SlotBase(table, bucket);
    const uint32_t size = Held(table->bucketSizes[bucket]);
    Publish(table->bucketSizes[bucket], 0u);
    for (; taken < size; ++taken) {
      HashEntry* e = Held(table->slotEntries[base + taken]);
      UnlinkFromList(table, e);
      --table->items;
      void* data = e->data;
      e->data = nullptr;
      visit(arg, data);
    }
    return taken;
  }
  while (HashEntry* e = Held(table->bucketHeads[bucket])) {
    void* data = DetachEntry(table, bucket, {e, kNoSlot});
    ++taken;
    visit(arg, data);
  }
  return taken;
}

void ht_clear(HashTable* table) {
  for (uint32_t b = 0; b < table->bucketCount; ++b) {
    ForgetBucketData(table, b);
    Publish(table->bucketHeads[b], nullptr);
    Publish(table->bucketSizes[b], 0u);
  }
  std::memset(table->bucketTails, 0, sizeof(HashEntry*) * table->bucketCount);
  table->items = 0;
  table->collision = 0;
  for (HtStripeCounters& counters : table->stripeCounters) counters = HtStripeCounters{};
  table->totalInsert = 0;
  table->wasteCost = 0;
  table->emptyBucket = table->bucketCount;
  table->listHead = nullptr;
  table->listTail = nullptr;
}

void ht_free(HashTable* table) {
  if (table == nullptr) return;
  for (uint32_t b = 0; b < table->bucketCount; ++b) ForgetBucketData(table, b);
  FreeFilter(table);
  std::free(table->bucketSizes);
  std::free(table->bucketTails);
  std::free(table->bucketHeads);
  delete table;
}

HtBucketWalk ht_bucket_walk(const HashTable* table, uint32_t bucket) {
  HtBucketWalk walk{table, bucket, 0, nullptr};
  if (table->hashSlots == 0) {
    walk.entry = Held(table->bucketHeads[bucket]);
  } else if (Held(table->bucketSizes[bucket]) != 0) {
    walk.entry = Held(table->slotEntries[SlotBase(table, bucket)]);
  }
  return walk;
}

void ht_bucket_step(HtBucketWalk* walk) {
  const HashTable* table = walk->table;
  ++walk->position;
  if (table->hashSlots == 0) {
    walk->entry = walk->entry->bucketNext;
  } else if (walk->position < Held(table->bucketSizes[walk->bucket])) {
    walk->entry = Held(table->slotEntries[SlotBase(table, walk->bucket) + walk->position]);
  } else {
    walk->entry = nullptr;
  }
}

uint32_t ht_total_query(const HashTable* table) {
  uint32_t total = 0;
  for (const HtStripeCounters& counters : table->stripeCounters) total += counters.query;
  return total;
}

uint32_t ht_total_hit(const HashTable* table) {
  uint32_t total = 0;
  for (const HtStripeCounters& counters : table->stripeCounters) total += counters.hit;
  return total;
}
