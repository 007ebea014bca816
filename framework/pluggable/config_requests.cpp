// The service's settings from the host's configuration service: all eight at start-up,
// five of them again when the host announces a configuration change.
#include <memory>
#include <new>
#include <string>

#include "common/config/config_batch_commands.h"
#include "common/config/config_helper.h"
#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "pluggable/rts_cache_interface.h"
#include "rtscache/rtscache_cachefile.h"
#include "rtscache/rtscache_ids.h"

namespace {

constexpr char16_t kLogSource[] = u"RTSCacheInterface";

enum ConfigID : uint32_t {
  kCfgFileCopyCacheEnable = RTS_CFG_FILE_COPY_CACHE_ENABLE,
  kCfgCacheSerializeEnable = RTS_CFG_CACHE_SERIALIZE_ENABLE,
  kCfgCacheThresholdModeEnable = RTS_CFG_THRESHOLD_MODE_ENABLE,
  kCfgCacheVirusScanThresholds = RTS_CFG_VIRUS_SCAN_THRESHOLDS,
  kCfgTimeCountWriteException = RTS_CFG_WRITE_EXCEPTION_TIME_COUNT,
  kCfgThresholdWriteException = RTS_CFG_WRITE_EXCEPTION_THRESHOLD,
  kCfgTimeResetWriteException = RTS_CFG_WRITE_EXCEPTION_TIME_RESET,
  kCfgCacheEntryDeep = RTS_CFG_CACHE_ENTRY_DEEP,
};

// Indexes of the statuses, in the order the load asks for the settings.
enum Setting {
  kFileCopy,
  kTimeCount,
  kThreshold,
  kTimeReset,
  kEntryDeep,
  kSerialize,
  kThresholds,
  kThresholdMode,
  // Must stay last, as it sizes the status array. A new setting goes above it and needs its own
  // AddRead, or its slot keeps the kErrNotInitialized it starts with.
  kSettingCount
};

}  // namespace

int32_t IRTSCacheInterface::LoadSystemConfig() try {
  std::unique_ptr<CConfigBatchCommands> batch(new (std::nothrow) CConfigBatchCommands());
  if (!batch) {
    RTS_LOG(3, "IRTSCacheInterface::LoadSystemConfig: Fail to init config helper nRet: ", rts::kErrNoMemory);
    return rts::kErrNoMemory;
  }
  CConfigHelper helper(m_pOrganizer, batch.get(), true);

  bool fileCopyCacheEnabled = true;
  bool serializeEnabled = true;
  bool thresholdMode = false;
  uint32_t timeCount = 0;
  uint32_t threshold = 0;
  uint32_t timeReset = 0;
  uint32_t bucketDepth = 0;
  std::u16string thresholds;
  int32_t status[kSettingCount];
  for (int32_t& s : status) s = rts::kErrNotInitialized;

  helper.AddRead(kCfgFileCopyCacheEnable, &fileCopyCacheEnabled, &status[kFileCopy]);
  helper.AddRead(kCfgTimeCountWriteException, &timeCount, &status[kTimeCount]);
  helper.AddRead(kCfgThresholdWriteException, &threshold, &status[kThreshold]);
  helper.AddRead(kCfgTimeResetWriteException, &timeReset, &status[kTimeReset]);
  helper.AddRead(kCfgCacheEntryDeep, &bucketDepth, &status[kEntryDeep]);
  helper.AddRead(kCfgCacheSerializeEnable, &serializeEnabled, &status[kSerialize]);
  helper.AddRead(kCfgCacheVirusScanThresholds, &thresholds, &status[kThresholds]);
  helper.AddRead(kCfgCacheThresholdModeEnable, &thresholdMode, &status[kThresholdMode]);

  const int32_t nRet = helper.Execute();
  bool allRead = nRet >= 0;
  for (int32_t s : status) allRead = allRead && s >= 0;
  if (!allRead) {
    RTS_LOG(3, "IRTSCacheInterface::LoadSystemConfig: Fail to load configuration",
            "   nCfgFileCopyCacheEnable:        ", status[kFileCopy],
            "   nCfgTimeCountWriteException:    ", status[kTimeCount],
            "   nCfgThresholdWriteException:    ", status[kThreshold],
            "   nCfgTimeResetWriteException:    ", status[kTimeReset],
            "   nCfgCacheEntryDeep:             ", status[kEntryDeep],
            "   nCfgCacheSerializeEnable:       ", status[kSerialize], "   nCfgCacheVirusScanThresholds    ",
            status[kThresholds], "   nCfgCacheThresholdModeEnable    ", status[kThresholdMode],
            "   nRet:                           ", nRet);
    return rts::kErrNotInitialized;
  }

  m_bFileCopyCacheEnabled = fileCopyCacheEnabled;
  m_bSerializeEnabled = serializeEnabled;
  m_cacheContext.bThresholdMode = thresholdMode;
  // 0 is no limit: buckets grow with the files and nothing is evicted. A depth above the
  // largest one taken is a typing error more likely than a wish: the default stands in,
  // and the log says so.
  if (bucketDepth > RTS_MAX_BUCKET_DEPTH) {
    RTS_LOG(3, "IRTSCacheInterface::LoadSystemConfig: nCfgCacheEntryDeep ", bucketDepth, " is above ",
            RTS_MAX_BUCKET_DEPTH, ", the default ", RTS_DEFAULT_BUCKET_DEPTH, " is used");
    bucketDepth = RTS_DEFAULT_BUCKET_DEPTH;
  }
  m_cacheContext.uiBucketDepth = bucketDepth;
  m_cacheContext.uiWriteExceptionTimeCount = timeCount;
  m_cacheContext.uiWriteExceptionThreshold = threshold;
  m_cacheContext.uiWriteExceptionTimeReset = timeReset;
  m_quarnInfoMgr.UpdateQuarnInfo(m_pOrganizer);
  m_cacheContext.uiPatternType = m_quarnInfoMgr.PatternType();
  if (m_cacheContext.bThresholdMode) {
    // An invalid text installs the default table, whose last entry then sizes the history.
    m_thresholdMgr.AddThresholdsWithString(thresholds);
    m_historicalVerMgr.SetCapacity(m_thresholdMgr.GetLastAllowedVerDiff() + 1);
  }
  return rts::kOk;
} catch (const std::bad_alloc&) {
  // Start-up goes on without the settings; the caller logs the result.
  return rts::kErrNoMemory;
}

// Unlike LoadSystemConfig, this writes each member as soon as its value is read, so one missing
// setting does not hold back the others. The bucket depth, the thresholds and the threshold mode
// are not handled here and keep their loaded values.
int32_t IRTSCacheInterface::SystemConfigChange(TARN_DataHandleWrapper& message) {
  std::unique_ptr<CConfigBatchCommands> batch(new (std::nothrow) CConfigBatchCommands(message));
  // The batch object can exist while IsAllocated reports false, so both are checked before a
  // member changes.
  if (!batch || !batch->IsAllocated()) return rts::kErrNoMemory;

  // Each setting on its own: an absent or unreadable one is skipped without a message.
  bool enabled = true;
  // The member is assigned only on success. A failed read keeps the setting in force, not the
  // initial true of the local.
  if (batch->GetValue(kCfgFileCopyCacheEnable, &enabled) >= 0) {
    m_bFileCopyCacheEnabled = enabled;
    RTS_LOG(2, "IRTSCacheInterface::SystemConfigChange: Enable File Copy Cache: ", enabled);
  }
  uint32_t number = 0;
  if (batch->GetValue(kCfgTimeCountWriteException, &number) >= 0) {
    m_cacheContext.uiWriteExceptionTimeCount = number;
    RTS_LOG(2, "IRTSCacheInterface::SystemConfigChange: FILE_WRITE_EXCEPTION_TIME_COUNT: ", number);
  }
  // Cleared because the variable is shared: a time count of 60 read above must not remain as the
  // starting value for the threshold.
  number = 0;
  if (batch->GetValue(kCfgThresholdWriteException, &number) >= 0) {
    m_cacheContext.uiWriteExceptionThreshold = number;
    RTS_LOG(2, "IRTSCacheInterface::SystemConfigChange: FILE_WRITE_EXCEPTION_THRESHOLD: ", number);
  }
  number = 0;
  if (batch->GetValue(kCfgTimeResetWriteException, &number) >= 0) {
    m_cacheContext.uiWriteExceptionTimeReset = number;
    RTS_LOG(2, "IRTSCacheInterface::SystemConfigChange: FILE_WRITE_EXCEPTION_TIME_RESET: ", number);
  }
  // Reset for the same reason, as the file copy setting may have left it false.
  enabled = true;
  if (batch->GetValue(kCfgCacheSerializeEnable, &enabled) >= 0) {
    m_bSerializeEnabled = enabled;
    RTS_LOG(2, "IRTSCacheInterface::SystemConfigChange: TARN_CFG_RT_CACHE_SERIALIZE_ENABLE: ", enabled);
  }
  // Also the result when the message holds none of the five settings.
  return rts::kOk;
}
