// A record store filled through the service's own requests, for the snapshot and cache
// file seeds. Creation ticks are fixed afterwards, so that the seeds come out the same
// on every run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pluggable/rts_cache_interface.h"

namespace rtsfuzz {

struct StoreShape {
  uint32_t depth = 50;
  bool thresholdMode = false;
  uint32_t patternType = 0;
  uint32_t historyCapacity = 15;
  std::vector<uint32_t> history;
  int firstTable = 0;   // records in table 0
  int secondTable = 0;  // records in table 1
};

class SeedStore {
 public:
  SeedStore(const StoreShape& shape, const std::filesystem::path& cacheFile);

  // The snapshot image the writer makes of the store.
  std::string Image();
  // The cache file a save writes.
  std::string CacheFile();

 private:
  void Scan(const std::u16string& path, uint8_t table, uint32_t count, int ravages);
  void FixTicks();

  std::filesystem::path m_cacheFile;
  IRTSCacheInterface m_service;
};

// Prefix byte of the snapshot and cache-file inputs: bit 0 threshold mode, bits 1-2 type.
uint8_t StoreFlags(const StoreShape& shape);

}  // namespace rtsfuzz
