// The CRC index's part of the service: start and shutdown, function 6, the CRC-difference event.
#include <cstring>
#include <vector>

#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "pluggable/rts_cache_interface.h"

namespace {
constexpr char16_t kLogSource[] = u"rtsCacheUtil";
}  // namespace

bool IRTSCacheInterface::InitCrcIndex() { return m_crcTableMgr.InitCRCTable(); }

void IRTSCacheInterface::UninitCrcIndex() { m_crcTableMgr.unInitCRCTable(); }

bool IRTSCacheInterface::ResetCrcIndex() { return m_crcTableMgr.ResetCRCTable(); }

int32_t IRTSCacheInterface::AddCrcEntries(const _tarn_rts_cachenode* node) {
  if (node == nullptr) return rts::kErrBadArgument;
  // The node has room for ten entries: a larger count is refused before anything is added.
  if (node->uiNumCrcEntries > kRtsMaxCrcEntries) return rts::kErrBadArgument;
  static_assert(CCRCTableMgr::kCrcKeyBytes >= kRtsCrcKeyBytes, "a CRC entry fits its key");
  uint8_t key[CCRCTableMgr::kCrcKeyBytes] = {};  // the bytes after the entry stay zero
  for (uint32_t i = 0; i < node->uiNumCrcEntries; ++i) {
    std::memcpy(key, node->CrcEntries[i], kRtsCrcKeyBytes);
    if (!m_crcTableMgr.InsertCRC(key, node->uiPathHash)) return rts::kErrCrcInsert;
  }
  return rts::kOk;
}

int32_t IRTSCacheInterface::PurgeCrcDifference(const uint8_t* crcKey) {
  if (crcKey == nullptr) return rts::kErrCrcNoKey;
  std::vector<uint32_t> pathHashes;
  if (!m_crcTableMgr.PurgeCRCwithCRCDiff(crcKey, pathHashes)) {
    RTS_LOG(3, "CRTSCacheUtil::CallFunc Failed to allocate memory during Purge Realtime cache");
    return rts::kErrCrcPurge;
  }
  for (uint32_t pathHash : pathHashes) m_cacheUtil.RemoveRecordByHashKey(m_cacheContext, pathHash);
  return rts::kOk;
}
