// File-copy records: table 2, keyed by base name, trusted for the file-copy lifetime.
#include "common/log/log_record.h"
#include "pluggable/store/record_chunk.h"
#include "pluggable/store/rts_cache_util.h"

namespace {
// Answers whether a file-copy record for the node's name is present and still fresh. The name's
// hash selects a stripe and a bucket in the table, and the record's age decides the state, which
// goes to node->iCacheRC and is also returned. Expiry happens on look-up: a record found too old
// is removed by a second, separately locked call.
constexpr char16_t kLogSource[] = u"rtsCacheUtil";
}  // namespace

unsigned int CRTSCacheUtil::GetFileCopyRecordState(RTS_CacheContext& ctx, _tarn_rts_cachenode* node) {
  const uint32_t keyBytes = RtsKeyBytes(node->uiFileNameLength);
  node->uiPathHash = ht_hash(node->szFileName, keyBytes);
  bool expired = false;
  {
    CStripeGuard guard(ctx.Tables[kRtsFileCopyTable].Lock, node->uiPathHash);
    HashTable* table = ctx.Tables[kRtsFileCopyTable].Table();
    HashEntry* entry = table == nullptr ? nullptr : ht_find(table, keyBytes, node->szFileName, node->uiPathHash);
    if (entry == nullptr) {
      node->iCacheRC = kRtsStateNoRecord;
      return kRtsStateNoRecord;
    }
    const _record_info_* record = RtsRecordOfEntry(entry);
    // Unsigned difference: the tick counter's wrap-around does not matter.
    const uint32_t age = node->uiRequestTick - record->uiCreateTick;
    // An age equal to the limit is expired: with a limit of 1000, 999 is valid and 1000 is not.
    if (age < ctx.uiFileCopyExpireTime) {
      node->iCacheRC = kRtsStateValid;
      node->ulFileAttribute = record->ulFileAttribute;
      node->ulFileIndexHigh = record->ulFileIndexHigh;
      node->ulFileIndexLow = record->ulFileIndexLow;
    } else {
      RTS_LOG(2, "Record [key=", ShownKeyField(record->szFileName), "] is expired");
      node->iCacheRC = kRtsStateExpired;
      expired = true;
    }
  }
  // RemoveRecord takes the stripe and the list lock itself, so it runs after the guard's scope. It
  // leaves iCacheRC at kRtsStateExpired.
  if (expired) RemoveRecord(ctx, node, node->uiPathHash, kRtsFileCopyTable);
  return node->iCacheRC;
}
