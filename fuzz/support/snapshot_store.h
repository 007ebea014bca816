// A record store of its own (context, pool, tables and history) for the targets that
// load: snapshot images in memory here, the cache file through the context's path;
// few buckets, so that loads evict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pluggable/history/historical_ver_manager.h"
#include "pluggable/store/rts_cache_util.h"

namespace rtsfuzz {

struct SnapshotSettings {
  bool thresholdMode = false;
  uint32_t patternType = 0;
  uint32_t depth = 50;
  uint32_t capacity = 15;  // of the pattern-version history
};

class SnapshotStore {
 public:
  explicit SnapshotStore(const SnapshotSettings& s);
  ~SnapshotStore();
  SnapshotStore(const SnapshotStore&) = delete;
  SnapshotStore& operator=(const SnapshotStore&) = delete;

  // The reader's code.
  int32_t Load(const uint8_t* data, size_t size, uint32_t currentVersion);
  // The image the writer makes; fails the input when the writer fails.
  std::string Save();

  RTS_CacheContext ctx;
  CRTSCacheUtil util;
  HistoricalVerManager history;
};

}  // namespace rtsfuzz
