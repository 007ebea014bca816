// What the host prints: one line per pass and the summary at the end.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "rtscache_host/scan_cost.h"
#include "rtscache_host/scan_pass.h"
#include "rtscache_host/table_stats.h"

namespace rtshost {

struct RunReport {
  std::vector<PassStats> passes;
  PassStats total;
  ScanCostModel cost;
  std::string costSource;  // empty: no measurement to estimate with
  int64_t cacheFileBefore = -1;  // bytes; -1: no cache file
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
  std::string indexError;    // why the change index was not saved
  bool tablesKnown = false;
  std::string tablesNote;  // why not, when not known
  std::vector<TableStats> tables;
};

std::string Hex(int32_t code);
std::string Seconds(double seconds);

void PrintPass(std::ostream& out, unsigned number, const PassStats& pass);
void PrintSummary(std::ostream& out, const RunReport& report);
// The progress line (no line end: the next one overwrites it with a carriage return).
std::string ProgressLine(unsigned pass, const PassProgress& progress);

}  // namespace rtshost
