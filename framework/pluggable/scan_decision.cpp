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
  // Without a pattern-version history no record can be shown to be recent enough.
  return true;
}

uint32_t IRTSCacheInterface::CurrentPatternVersion() const { return 0; }
