// What the host prints: one line per pass and the summary at the end, whose lines carry
// the figures of its JSON form (host_outcome.h).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "rtscache_host/cache_file_start.h"
#include "rtscache_host/scan_cost.h"
#include "rtscache_host/scan_pass.h"
#include "rtscache_host/summary_lines.h"
#include "rtscache_host/table_stats.h"

namespace rtshost {

struct RunReport {
  std::vector<PassStats> passes;
  PassStats total;
  ScanCostModel cost;
  std::string costSource;        // empty: no measurement to estimate with
  int64_t cacheFileBefore = -1;  // bytes; -1: no cache file
  CacheFileStart cacheStart;
  uint32_t bucketDepth = 0;  // the settings' records per bucket
  int64_t cacheFileAfter = -1;
  std::string cacheFile;
  int32_t stopResult = 0;
  bool saveExpected = false;  // the settings save the cache file at stop
  bool saved = false;         // a new cache file took the old one's place
  uint64_t indexEntriesBefore = 0;
  std::string indexProblem;  // why the change index was not taken at start; empty when it was
  uint64_t crcReplayed = 0;  // files whose CRC entries function 6 took again at start
  uint64_t crcReplayFailed = 0;
  bool indexSaved = false;
  std::string indexError;  // why the change index was not saved
  bool tablesKnown = false;
  std::string tablesNote;  // why not, when not known
  std::vector<TableStats> tables;
  uint64_t actionsNotDelivered = 0;  // actions between passes that could not be delivered
  std::string engine;                // the engine that judged, its signatures, or why it did not load
};

// Records the full-path table holds: its buckets times the bucket depth.
uint64_t CacheCapacity(uint32_t bucketDepth);
// The bucket depth that holds files with room to spare (twice the files over the
// buckets, within 25 and 256: deeper buckets lose the hash filter), and its memory.
uint32_t DepthFor(uint64_t files);
// A warning when files outnumber what the cache holds; empty when they fit.
std::string CapacityWarning(uint64_t files, uint32_t bucketDepth);

void PrintPass(std::ostream& out, unsigned number, const PassStats& pass);
// The summary's lines with their figures: the text and the JSON are made from them (a
// line without figures is the text's alone).
std::vector<SummaryLine> SummaryLines(const RunReport& report);
void PrintSummary(std::ostream& out, const RunReport& report);
// The progress line (no line end: the next one overwrites it with a carriage return).
std::string ProgressLine(unsigned pass, const PassProgress& progress);

}  // namespace rtshost
