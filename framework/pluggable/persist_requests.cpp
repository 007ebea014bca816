// The cache file and the diagnostic dump as the service offers them.
#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "platform/file.h"
#include "pluggable/rts_cache_interface.h"
#include "pluggable/store/lock_event.h"

namespace {

constexpr char16_t kLogSource[] = u"rtsCacheUtil";

// Saves and loads work on one fixed file and its temporary file: one at a time, also
// when both stop notifications arrive together. Taken before any lock of the store.
CLockEvent& PersistLock() {
  static CLockEvent lock;
  return lock;
}

}  // namespace

int32_t IRTSCacheInterface::DumpRequest() {
  m_cacheUtil.DumpHashEntryInfo(m_cacheContext, m_crcTableMgr, m_historicalVerMgr);
  return rts::kOk;
}

int32_t IRTSCacheInterface::SerializeCache() {
  if (!m_bInitialized) {
    RTS_LOG(5, "IRTSCacheInterface object does not initialize.");
    return rts::kErrCannotStart;
  }
  if (!m_bSerializeEnabled) {
    RTS_LOG(3, "TARN_CFG_RT_CACHE_SERIALIZE_ENABLE config is not enable.");
    return rts::kErrUnavailable;
  }
  CLockGuard guard(PersistLock());
  const int32_t result = m_cacheUtil.Serialize(m_cacheContext, m_historicalVerMgr);
  if (result < 0)
    RTS_LOG(3, "Failed to serialize cache to file=", platform::ShownNativePath(m_cacheContext.strCacheFilePath),
            " err=", result);
  return result;
}

int32_t IRTSCacheInterface::DeserializeCache(bool deleteAfterLoad) {
  if (!m_bInitialized) {
    RTS_LOG(5, "IRTSCacheInterface object does not initialize.");
    return rts::kErrCannotStart;
  }
  if (!m_bSerializeEnabled) {
    RTS_LOG(3, "TARN_CFG_RT_CACHE_SERIALIZE_ENABLE config is not enable.");
    return rts::kErrUnavailable;
  }
  CLockGuard guard(PersistLock());
  const bool thresholdMode = m_cacheContext.bThresholdMode;
  uint32_t currentVersion = 0;
  if (thresholdMode) {
    m_quarnInfoMgr.UpdateQuarnInfo(m_pOrganizer);
    currentVersion = m_quarnInfoMgr.PatternVersion();
  }
  const int32_t result = m_cacheUtil.Deserialize(m_cacheContext, m_historicalVerMgr, currentVersion, deleteAfterLoad);
  if (result < 0) {
    RTS_LOG(3, "Failed to deserialize cache from file=", platform::ShownNativePath(m_cacheContext.strCacheFilePath),
            " err=", result);
  }
  if (thresholdMode) RecordPatternVersion();
  return result;
}
