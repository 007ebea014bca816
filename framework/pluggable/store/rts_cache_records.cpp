// Full-path records: look-up with write tracking, create or refresh, removal.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/log/log_record.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "pluggable/store/record_pool.h"
#include "pluggable/store/rts_cache_util.h"

namespace {

// Finds records by key, tracks writes on them, creates or refreshes them, and removes them singly
// or by bucket. The node carries the request in and the answer out, and its iCacheRC links the
// calls: a look-up sets it, and CreateRecord reads it to choose between refreshing and inserting.
// A look-up or refresh holds the stripe of the hash; insertion and removal hold the list lock too.
// A new record's chunk is taken and filled before the table is locked, and a removed one goes back
// to the pool after the unlock.
constexpr char16_t kLogSource[] = u"rtsCacheUtil";

// Search order: a key present in both tables is answered from table 0.
constexpr int kFullPathTables[] = {0, 1};

uint32_t NodeKeyBytes(const _tarn_rts_cachenode* node) { return RtsKeyBytes(node->uiFileNameLength); }

void CopyRecordToNode(const _record_info_* record, _tarn_rts_cachenode* node) {
  node->ulFileAttribute = record->ulFileAttribute;
  node->ulFileIndexHigh = record->ulFileIndexHigh;
  node->ulFileIndexLow = record->ulFileIndexLow;
  node->uiLastScanPatternVer = record->uiLastScanPatternVer;
  node->uiCountOfVirusScan = record->uiCountOfVirusScan;
}

void FillNewRecord(_record_info_* record, const _tarn_rts_cachenode* node, uint32_t hash) {
  // A pool chunk arrives with undefined contents, so whatever is not assigned below starts at
  // zero.
  std::memset(record, 0, sizeof(*record));
  uint32_t length = node->uiFileNameLength;
  // Keeps one unit free for the terminator written below.
  if (length > kRtsMaxPath - 1) length = kRtsMaxPath - 1;
  std::memcpy(record->szFileName, node->szFileName, length * sizeof(char16_t));
  record->szFileName[length] = 0;
  record->uiFileNameLength = node->uiFileNameLength;
  // GetFileCopyRecordState measures a record's age from this tick.
  record->uiCreateTick = platform::TickCountMs();
  record->uiPathHash = hash;
  record->ulFileAttribute = node->ulFileAttribute;
  record->uiLastWriteTime = node->uiWriteTime;
  record->uiRapidWriteCount = 0;
  record->bWriteException = 0;
  record->ulFileIndexHigh = node->ulFileIndexHigh;
  record->ulFileIndexLow = node->ulFileIndexLow;
  record->usRavageCount = 0;
  record->uiCountOfVirusScan = node->uiCountOfVirusScan;
  record->uiLastScanPatternVer = node->uiLastScanPatternVer;
}

void CollectRecord(void* arg, void* data) { static_cast<std::vector<void*>*>(arg)->push_back(data); }

// Brings the look-up's lines into this core's cache before the stripe lock is taken:
// with many scanner threads on one table, every cache miss under the lock is a wait
// for all of them that ask in the stripe. The candidate's chunk is the entry, then its
// record: the key's lines and the line of the fields a hit copies out.
void PrefetchLookUp(const RTS_CacheContext& ctx, int index, uint32_t hash, uint32_t keyBytes) {
  // Peek is read without the lock and only steers the prefetch; the look-up fetches the table
  // again once it holds the stripe.
  const HashTable* table = ctx.Tables[index].Peek();
  if (table == nullptr) return;
  const HashEntry* entry = ht_prefetch(table, hash);
  if (entry == nullptr) return;
  // Address arithmetic only: without the lock the entry may be changing, so not even its data
  // pointer is read.
  const char* record = reinterpret_cast<const char*>(entry) + offsetof(RtsChunk, record);
  platform::PrefetchRange(record, keyBytes, false);
  constexpr size_t kFieldsAt = offsetof(_record_info_, uiFileNameLength);
  platform::PrefetchRange(record + kFieldsAt, sizeof(_record_info_) - kFieldsAt, false);
}

// The write tracking of a look-up that found the record (UpdateRecordForWrite).
int TrackWrite(const RTS_CacheContext& ctx, _tarn_rts_cachenode* node, _record_info_* record) {
  const uint32_t now = node->uiWriteTime;
  const uint32_t last = record->uiLastWriteTime;
  const uint32_t rapidGap = ctx.uiWriteExceptionTimeCount;
  const uint32_t threshold = ctx.uiWriteExceptionThreshold;
  const uint32_t resetGap = ctx.uiWriteExceptionTimeReset;
  // The node gets the flag as it stood before this call; a change made below shows at the next
  // tracked look-up.
  node->bWriteException = record->bWriteException;
  // A write time older than the stored one leaves the count alone, and the unsigned subtraction
  // cannot wrap.
  if (now >= last) {
    const uint32_t gap = now - last;
    // Gaps from rapidGap to resetGap keep the count. With 100 and 1000, a gap of 50 adds one, 500
    // changes nothing and 1001 zeroes it.
    if (gap < rapidGap) {
      if (record->uiRapidWriteCount < threshold) ++record->uiRapidWriteCount;
    } else if (gap > resetGap) {
      record->uiRapidWriteCount = 0;
    }
  }
  // The count is tested after its increment: with a threshold of 3, the write that brings it from
  // 2 to 3 is already reported.
  if (record->uiRapidWriteCount >= threshold && (node->uiWriteFlags & kRtsWriteNoExcept) == 0 && now >= last) {
    node->iCacheRC = kRtsStateWriteException;
    // Without kRtsWriteCommit the exception is reported in iCacheRC but not stored in the record.
    if ((node->uiWriteFlags & kRtsWriteCommit) != 0) record->bWriteException = 1;
  } else {
    node->iCacheRC = kRtsStateValid;
    record->bWriteException = 0;
  }
  // Without a commit the next gap is still measured from the last committed write, though the
  // count may have moved.
  if ((node->uiWriteFlags & kRtsWriteCommit) != 0) record->uiLastWriteTime = now;
  return 1;
}

}  // namespace

unsigned int CRTSCacheUtil::GetFullPathRecordState(RTS_CacheContext& ctx, _tarn_rts_cachenode* node) {
  return RtsFullPathRecordState(ctx, node, ht_hash(node->szFileName, NodeKeyBytes(node)));
}

// The hash must be ht_hash over the node's key bytes: it selects both stripe and bucket, so
// another value can miss a record that is present.
unsigned int RtsFullPathRecordState(RTS_CacheContext& ctx, _tarn_rts_cachenode* node, uint32_t hash) {
  const uint32_t keyBytes = NodeKeyBytes(node);
  node->uiPathHash = hash;
  for (int index : kFullPathTables) {
    PrefetchLookUp(ctx, index, node->uiPathHash, keyBytes);
    CStripeGuard guard(ctx.Tables[index].Lock, node->uiPathHash);
    HashTable* table = ctx.Tables[index].Table();
    if (table == nullptr) continue;
    HashEntry* entry = ht_find(table, keyBytes, node->szFileName, node->uiPathHash);
    if (entry == nullptr) continue;
    _record_info_* record = RtsRecordOfEntry(entry);
    // Without kRtsWriteReport the write fields stay untouched and the state is kRtsStateValid,
    // even if the record's bWriteException is set.
    const bool tracked = (node->uiWriteFlags & kRtsWriteReport) != 0;
    if (tracked) TrackWrite(ctx, node, record);
    CopyRecordToNode(record, node);
    if (!tracked) node->iCacheRC = kRtsStateValid;
    return node->iCacheRC;
  }
  node->iCacheRC = kRtsStateNoRecord;
  return kRtsStateNoRecord;
}

// Takes no lock itself: the caller must hold the record's stripe, as RtsFullPathRecordState does
// around the same tracking.
int CRTSCacheUtil::UpdateRecordForWrite(RTS_CacheContext& ctx, _tarn_rts_cachenode* node, _record_info_* record) {
  return TrackWrite(ctx, node, record);
}

// Returns 1 when a record is in place, whether refreshed, inserted or already present, and 0
// otherwise. A refresh finds the record by node->uiPathHash, an insertion uses the hash argument.
int CRTSCacheUtil::CreateRecord(RTS_CacheContext& ctx, _tarn_rts_cachenode* node, unsigned int hash, int tableIndex) {
  if (tableIndex < 0 || tableIndex >= kRtsTableCount) return 0;
  const uint32_t keyBytes = NodeKeyBytes(node);
  if (node->iCacheRC == kRtsStateValid) {
    {
      CStripeGuard guard(ctx.Tables[tableIndex].Lock, node->uiPathHash);
      HashTable* table = ctx.Tables[tableIndex].Table();
      HashEntry* entry = table == nullptr ? nullptr : ht_find(table, keyBytes, node->szFileName, node->uiPathHash);
      if (entry != nullptr) {
        _record_info_* record = RtsRecordOfEntry(entry);
        // A refresh renews the scan fields only; attributes, file index and creation tick keep
        // their values.
        record->uiCountOfVirusScan = node->uiCountOfVirusScan;
        record->uiLastScanPatternVer = node->uiLastScanPatternVer;
        return 1;
      }
    }
    RTS_LOG(5, "Get data record failed");
    return 0;
  }
  // Other states, such as kRtsStateWriteException or kRtsStateExpired, create nothing.
  if (node->iCacheRC != kRtsStateNoRecord && node->iCacheRC != kRtsStateCallerNoRecord) {
    RTS_LOG(5, "Allocate data record failed");
    return 0;
  }
  RtsChunk* chunk = RtsTakeChunk(ctx);
  if (chunk == nullptr) {
    RTS_LOG(5, "Allocate data record failed");
    return 0;
  }
  _record_info_* record = &chunk->record;
  FillNewRecord(record, node, hash);
  // Stays 1 if the slot has no table; ht_insert replaces it with 0 or -1.
  int inserted = 1;
  {
    // An eviction inside ht_insert calls RtsGiveChunkBack, which takes PoolLock with these locks
    // held, so the order is table lock first, PoolLock second.
    CStripeListGuard guard(ctx.Tables[tableIndex].Lock, hash);
    HashTable* table = ctx.Tables[tableIndex].Table();
    if (table != nullptr) {
      // The key passed is the record's own copy of the name, which lives as long as the entry; the
      // node's buffer belongs to the caller.
      inserted = ht_insert(&ctx, table, record, RtsKeyBytes(record->uiFileNameLength), record->szFileName, hash,
                           &chunk->entry);
    }
  }
  // Once inserted, the chunk belongs to the table. In the other cases it is still this call's to
  // give back, and an existing record stays unchanged.
  if (inserted == 0) return 1;
  RtsGiveChunkBack(&ctx, record);
  if (inserted == -1) {
    RTS_LOG(2, "Insert data record existing, skip it");
    return 1;
  }
  RTS_LOG(3, "Insert data record failed");
  return 0;
}

int CRTSCacheUtil::RemoveRecord(RTS_CacheContext& ctx, _tarn_rts_cachenode* node, unsigned int hash, int tableIndex) {
  if (tableIndex < 0 || tableIndex >= kRtsTableCount) return 0;
  void* record = nullptr;
  {
    CStripeListGuard guard(ctx.Tables[tableIndex].Lock, hash);
    HashTable* table = ctx.Tables[tableIndex].Table();
    // Once unlinked under the locks, the record can no longer be found through the table, so its
    // chunk can go back after the unlock.
    if (table != nullptr) record = ht_remove(table, NodeKeyBytes(node), node->szFileName, hash);
  }
  if (record == nullptr) return 0;
  RtsGiveChunkBack(&ctx, record);
  return 1;
}

// Removes whole buckets, not just records with this hash: with a mask of 8191, hashes 5 and 8197
// both select bucket 5 and go together. Returns 0 if those buckets were empty in every table.
int CRTSCacheUtil::RemoveRecordByHashKey(RTS_CacheContext& ctx, unsigned int hash) {
  std::vector<void*> records;
  for (int index = 0; index < kRtsTableCount; ++index) {
    CStripeListGuard guard(ctx.Tables[index].Lock, hash);
    HashTable* table = ctx.Tables[index].Table();
    if (table == nullptr) continue;
    // At most one bucket per table: reserve before taking so that no push can fail.
    records.reserve(records.size() + table->bucketSizes[hash & table->mask].load(std::memory_order_relaxed));
    ht_take_bucket(table, hash, &CollectRecord, &records);
  }
  if (records.empty()) return 0;
  // The tables were emptied one after another, each under its own locks; their records go back
  // together, with no table lock held.
  RtsGiveChunksBack(ctx, records.data(), records.size());
  return 1;
}
