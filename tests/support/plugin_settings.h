// The plug-in's eight settings under short names, and their shipped values as the host's
// configuration service holds them. Needs the reference host's library (tarnhost).
#pragma once

#include <cstdint>
#include <string>

#include "rtscache/rtscache_ids.h"
#include "tarnref/config_service.h"

namespace rtstest {

enum Setting : uint32_t {
  kFileCopyCache = RTS_CFG_FILE_COPY_CACHE_ENABLE,
  kSerialize = RTS_CFG_CACHE_SERIALIZE_ENABLE,
  kThresholdMode = RTS_CFG_THRESHOLD_MODE_ENABLE,
  kThresholds = RTS_CFG_VIRUS_SCAN_THRESHOLDS,
  kTimeCount = RTS_CFG_WRITE_EXCEPTION_TIME_COUNT,
  kThreshold = RTS_CFG_WRITE_EXCEPTION_THRESHOLD,
  kTimeReset = RTS_CFG_WRITE_EXCEPTION_TIME_RESET,
  kBucketDepth = RTS_CFG_CACHE_ENTRY_DEEP,
};

inline void SetShippedSettings(tarnref::ConfigService& config) {
  config.SetValue(kFileCopyCache, true);
  config.SetValue(kTimeCount, uint32_t{200});
  config.SetValue(kThreshold, uint32_t{5});
  config.SetValue(kTimeReset, uint32_t{1500});
  config.SetValue(kBucketDepth, uint32_t{50});
  config.SetValue(kSerialize, true);
  config.SetValue(kThresholds, std::u16string(u"5, 0; 10, 1; 15, 2; -1, 14"));
  config.SetValue(kThresholdMode, false);
}

}  // namespace rtstest
