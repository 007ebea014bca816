// The plug-in's eight settings under short names, and their shipped values as the host's
// configuration service holds them. Needs the reference host's library (tarnhost).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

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

// The eight values, as the host's configuration service holds them.
struct SettingValues {
  bool fileCopyCache;
  uint32_t timeCount;
  uint32_t threshold;
  uint32_t timeReset;
  uint32_t bucketDepth;
  bool serialize;
  std::u16string thresholds;
  bool thresholdMode;
};

inline const SettingValues kShippedSettings{true, 200, 5, 1500, 50, true, u"5, 0; 10, 1; 15, 2; -1, 14", false};

inline void SetSettings(tarnref::ConfigService& config, const SettingValues& v) {
  const std::pair<Setting, tarnref::ConfigValue> settings[] = {
      {kFileCopyCache, v.fileCopyCache}, {kTimeCount, v.timeCount},        {kThreshold, v.threshold},
      {kTimeReset, v.timeReset},         {kBucketDepth, v.bucketDepth},    {kSerialize, v.serialize},
      {kThresholds, v.thresholds},       {kThresholdMode, v.thresholdMode}};
  for (const auto& [id, value] : settings) config.SetValue(id, value);
}

inline void SetShippedSettings(tarnref::ConfigService& config) { SetSettings(config, kShippedSettings); }

}  // namespace rtstest
