// Purge policy for the purge and pattern-update events.
#include "common/log/log_record.h"
#include "pluggable/rts_cache_interface.h"

namespace {
constexpr char16_t kLogSource[] = u"rtsCacheUtil";
}  // namespace

// Purges the table first and resets the CRC index only once that has succeeded; after a failed
// purge the index is left as it was. Neither failure reaches the caller, they are only logged.
void IRTSCacheInterface::EmptyCacheData() {
  if (!m_cacheUtil.PurgeCacheTable(m_cacheContext)) {
    RTS_LOG(3, "CRTSCacheUtil::CallFunc Failed to allocate memory during Purge Realtime cache");
    return;
  }
  if (ResetCrcIndex()) {
    RTS_LOG_ALWAYS(rtslog::kModuleRealtimeCache, "EmptyCacheData successful");
  } else {
    RTS_LOG(5, "CRTSCacheUtil::CallFunc ResetCRCTable failed.");
  }
}

bool IRTSCacheInterface::IsPurgeCacheNeeded() {
  if (!m_cacheContext.bThresholdMode) {
    RTS_LOG_ALWAYS(rtslog::kModuleRealtimeCache, "Threshold mode off. Purge realtime scan cache.");
    return true;
  }
  m_quarnInfoMgr.UpdateQuarnInfo(m_pOrganizer);
  // The records about to be purged were made by the other type of pattern, and the
  // history counts that type's releases. From now on the records and the saved cache
  // belong to the engine's type, so a later change, back to the type of the start
  // included, is seen as one; a version of the other type never counts as a release.
  const uint32_t type = m_quarnInfoMgr.PatternType();
  if (type != m_cacheContext.uiPatternType) {
    RTS_LOG(3, "Pattern type mismatch. Purge realtime scan cache.");
    m_cacheContext.uiPatternType = type;
    m_historicalVerMgr.Clear();
    return true;
  }
  const uint32_t current = m_quarnInfoMgr.PatternVersion();
  const uint32_t latest = m_historicalVerMgr.GetLatestVer();
  if (!m_historicalVerMgr.IsEmpty() && current < latest) {
    RTS_LOG(3, "Pattern ver back. Purge realtime scan cache.", "current: ", current, " latest: ", latest);
    return true;
  }
  return false;
}

// Uses the version m_quarnInfoMgr already holds and does not refresh it. With 120 recorded last,
// 120 changes nothing, 121 is appended, and 118 empties the cache and leaves 118 as the sole
// entry.
void IRTSCacheInterface::RecordPatternVersion() {
  const uint32_t current = m_quarnInfoMgr.PatternVersion();
  if (m_historicalVerMgr.IsEmpty()) {
    RTS_LOG(2, "no historical ver in recording pattern version.", " Add current ver: ", current);
    m_historicalVerMgr.AddVer(current);
    return;
  }
  const uint32_t last = m_historicalVerMgr.GetLatestVer();
  if (last == current) {
    RTS_LOG(2, "last version = current ver in recording pattern version.", " Last ver: ", last,
            " Current ver: ", current);
  } else if (last > current) {
    // Only increasing versions are appended, so the history restarts at a rollback.
    RTS_LOG_ALWAYS(rtslog::kModuleRealtimeCache,
                   "last version > current ver in recording pattern version. Empty cache data.", " Last ver: ", last,
                   " Current ver: ", current);
    EmptyCacheData();
    m_historicalVerMgr.Clear();
    m_historicalVerMgr.AddVer(current);
  } else {
    RTS_LOG(2, "RecordPatternVersion ", current);
    m_historicalVerMgr.AddVer(current);
  }
}
