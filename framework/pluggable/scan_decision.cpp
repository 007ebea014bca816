// The scan decision: whether a file must be scanned despite its record.
#include "common/log/log_record.h"
#include "pluggable/rts_cache_interface.h"

namespace {
constexpr char16_t kLogSource[] = u"rtsCacheUtil";
}  // namespace

bool IRTSCacheInterface::IsVirusScanNeeded(const _tarn_rts_cachenode* node) {
  if (node->iCacheRC != kRtsStateValid) return true;
  if (!m_cacheContext.bThresholdMode) {
    RTS_LOG(2, "hit realtime scan cache");
    return false;
  }
  // Releases since the record's scan; a version no longer in the history counts as
  // farther than any allowance.
  const uint32_t verDiff = m_historicalVerMgr.GetVerDiff(node->uiLastScanPatternVer);
  const uint32_t allowed = m_thresholdMgr.GetAllowedVerDiff(node->uiCountOfVirusScan);
  const bool scanNeeded = verDiff > allowed;
  if (!scanNeeded) {
    RTS_LOG(1, "hit realtime scan cache.", " LastPatternVer = ", node->uiLastScanPatternVer, " VerDiff = ", verDiff,
            " CountOfVirusScan = ", node->uiCountOfVirusScan, " Path = ", node->szFileName);
  }
  return scanNeeded;
}

uint32_t IRTSCacheInterface::CurrentPatternVersion() const { return m_quarnInfoMgr.PatternVersion(); }
