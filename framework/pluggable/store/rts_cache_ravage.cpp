// Ravage counters of full-path records in table 0.
#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "pluggable/store/record_chunk.h"
#include "pluggable/store/rts_cache_util.h"

namespace {

// Reads, raises and zeroes a counter kept in the records of table 0. A call that looks a record up
// first hashes the node's name, then holds that stripe across both the look-up and the counter
// access. The outcome is in node->iCacheRC; the return value is kRavageDone whether or not a
// record was found. No record is created here.
constexpr char16_t kLogSource[] = u"rtsCacheUtil";
constexpr int kRavageTable = 0;
// The count from which a record is reported as ravaged and AddRavageCount stops adding.
constexpr uint16_t kRavagedCount = 3;
constexpr int kRavageDone = rts::kOk;

// The stripe of the node's hash in table 0 held.
_record_info_* FindInRavageTable(RTS_CacheContext& ctx, _tarn_rts_cachenode* node)
    RTS_REQUIRES(ctx.Tables[kRavageTable].Lock) {
  HashTable* table = ctx.Tables[kRavageTable].Table();
  // A slot without a table gives null just as an absent key does, so callers report both as
  // kRtsStateNoRecord.
  if (table == nullptr) return nullptr;
  HashEntry* entry = ht_find(table, RtsKeyBytes(node->uiFileNameLength), node->szFileName, node->uiPathHash);
  return entry == nullptr ? nullptr : RtsRecordOfEntry(entry);
}

// Must run before the stripe guard is built: the guard picks its stripe from uiPathHash, and
// ht_find searches under the same value.
void HashNodeKey(_tarn_rts_cachenode* node) {
  node->uiPathHash = ht_hash(node->szFileName, RtsKeyBytes(node->uiFileNameLength));
}

}  // namespace

int CRTSCacheUtil::GetRavageRecordState(RTS_CacheContext& ctx, _tarn_rts_cachenode* node) {
  RTS_LOG(2, "==> ", u"CRTSCacheUtil::GetRavageRecordState", ",");
  HashNodeKey(node);
  {
    CStripeGuard guard(ctx.Tables[kRavageTable].Lock, node->uiPathHash);
    const _record_info_* record = FindInRavageTable(ctx, node);
    if (record == nullptr) {
      node->iCacheRC = kRtsStateNoRecord;
    } else if (record->usRavageCount >= kRavagedCount) {
      RTS_LOG(2, "pCacheNode->szFileName = ", ShownKeyField(node->szFileName),
              ". pRecordNode->usRavageCount = ", record->usRavageCount);
      node->iCacheRC = kRtsStateRavaged;
    } else {
      node->iCacheRC = kRtsStateNotRavaged;
    }
  }
  RTS_LOG(2, "<== ", u"CRTSCacheUtil::GetRavageRecordState", ",", "pCacheNode->iCacheRC = ", node->iCacheRC);
  return kRavageDone;
}

// When a record is found, iCacheRC keeps the value the caller passed in; only a miss writes it.
int CRTSCacheUtil::AddRavageCount(RTS_CacheContext& ctx, _tarn_rts_cachenode* node, uint16_t increment) {
  RTS_LOG(2, "==> ", u"CRTSCacheUtil::AddRavageCount", ",");
  // The caller already knows there is no record.
  if (node->iCacheRC != kRtsStateNoRecord) {
    HashNodeKey(node);
    CStripeGuard guard(ctx.Tables[kRavageTable].Lock, node->uiPathHash);
    _record_info_* record = FindInRavageTable(ctx, node);
    if (record == nullptr) {
      node->iCacheRC = kRtsStateNoRecord;
    } else if (record->usRavageCount < kRavagedCount) {
      // The limit is tested before the addition, so the count can go past it: 2 with an increment
      // of 5 becomes 7, and later calls leave it at 7.
      record->usRavageCount = static_cast<uint16_t>(record->usRavageCount + increment);
      RTS_LOG(2, ShownKeyField(node->szFileName), " ravage count += ", increment,
              ". New Ravage count = ", record->usRavageCount);
    }
  }
  RTS_LOG(2, "<== ", u"CRTSCacheUtil::AddRavageCount", ",", "pCacheNode->iCacheRC = ", node->iCacheRC);
  return kRavageDone;
}

int CRTSCacheUtil::ZeroRavageCount(RTS_CacheContext& ctx, _tarn_rts_cachenode* node) {
  RTS_LOG(2, "==> ", u"CRTSCacheUtil::ZeroRavageCount", ",");
  HashNodeKey(node);
  {
    CStripeGuard guard(ctx.Tables[kRavageTable].Lock, node->uiPathHash);
    _record_info_* record = FindInRavageTable(ctx, node);
    if (record == nullptr) {
      node->iCacheRC = kRtsStateNoRecord;
    } else {
      // Success is reported as kRtsStateValid here, not as the kRtsStateNotRavaged that
      // GetRavageRecordState gives for the same record.
      record->usRavageCount = 0;
      node->iCacheRC = kRtsStateValid;
      RTS_LOG(2, ShownKeyField(node->szFileName), " ravage count = 0");
    }
  }
  RTS_LOG(2, "<== ", u"CRTSCacheUtil::ZeroRavageCount", ",", "pCacheNode->iCacheRC = ", node->iCacheRC);
  return kRavageDone;
}
