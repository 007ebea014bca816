// The plug-in's table statistics, as its diagnostic dump (function 0) reports them in
// AllCacheRecord.txt. The host reads them from there rather than from the plug-in's
// memory, so it needs nothing beyond the plug-in's ten exports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rtshost {

struct TableStats {
  uint32_t index = 0;
  uint32_t bucketDepth = 0;
  uint32_t bucketCount = 0;
  uint32_t items = 0;
  uint32_t collisions = 0;  // evictions from full buckets
  uint32_t queries = 0;
  uint32_t inserts = 0;
  uint32_t hits = 0;
  uint32_t wasteCost = 0;
  uint32_t emptyBuckets = 0;
};

// The tables of the last report in the text of an AllCacheRecord.txt; false when it
// holds no complete report.
bool ParseDumpReport(const std::string& text, std::vector<TableStats>* tables);

}  // namespace rtshost
