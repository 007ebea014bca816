#include "rtscache_host/host_summary.h"

#include <cmath>
#include <cstdio>

#include "rtscache/rtscache_cachefile.h"
#include "rtscache/rtscache_results.h"

namespace rtshost {

namespace {

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

std::string MiB(uint64_t bytes) { return Format("%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0)); }

std::string Rate(uint64_t files, double seconds) {
  return seconds > 0 ? Format("%.0f", static_cast<double>(files) / seconds) : std::string("-");
}

void Line(std::ostream& out, const char* label, const std::string& value) {
  char padded[32];
  std::snprintf(padded, sizeof(padded), "  %-20s ", label);
  out << padded << value << "\n";
}

std::string CostText(const ScanCostModel& cost) {
  return Format("%.1f us per file", cost.secondsPerFile * 1e6) + " + " +
         Format("%.2f ms per MiB", cost.secondsPerByte * 1024.0 * 1024.0 * 1e3);
}

constexpr uint64_t kBuckets = RTS_DEFAULT_BUCKET_COUNT;
constexpr uint64_t kChunkBytes = 640;  // a record and its table entry

}  // namespace

uint64_t CacheCapacity(uint32_t bucketDepth) { return kBuckets * bucketDepth; }

uint32_t DepthFor(uint64_t files) {
  const uint64_t depth = (2 * files + kBuckets - 1) / kBuckets;
  return static_cast<uint32_t>(depth < 25 ? 25 : depth > 256 ? 256 : depth);
}

std::string CapacityWarning(uint64_t files, uint32_t bucketDepth) {
  const uint64_t capacity = CacheCapacity(bucketDepth);
  if (bucketDepth == 0 || files <= capacity) return std::string();
  const uint32_t depth = DepthFor(files);
  return std::to_string(files) + " files, more than the " + std::to_string(capacity) +
         " records the cache holds (8192 buckets of " + std::to_string(bucketDepth) +
         "): a walk evicts most records before they are asked again. bucket_depth = " + std::to_string(depth) +
         " holds them in about " + std::to_string(CacheCapacity(depth) * kChunkBytes >> 20) + " MiB";
}

std::string Hex(int32_t code) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(code));
  return std::string(text) + " (" + RTS_ResultText(code) + ")";
}

std::string Seconds(double seconds) { return Format(seconds < 10 ? "%.3f s" : "%.1f s", seconds); }

void PrintPass(std::ostream& out, unsigned number, const PassStats& pass) {
  out << "pass " << number << ": " << pass.filesSeen << " files in " << Seconds(pass.wallSeconds) << " ("
      << Rate(pass.filesSeen, pass.wallSeconds) << " files/s): " << pass.scansRun << " scanned, " << pass.scansSpared
      << " spared\n";
}

std::string ProgressLine(unsigned pass, const PassProgress& progress) {
  return "\rpass " + std::to_string(pass) + ": " + std::to_string(progress.filesSeen) + " files, " +
         Rate(progress.filesSeen, progress.seconds) + " files/s, " + std::to_string(progress.scansSpared) +
         " scans spared   ";
}

void PrintSummary(std::ostream& out, const RunReport& report) {
  const PassStats& total = report.total;
  out << "summary\n";
  Line(out, "files seen", std::to_string(total.filesSeen));
  Line(out, "scans run", std::to_string(total.scansRun));
  Line(out, "scans spared", std::to_string(total.scansSpared));
  Line(out, "files found", std::to_string(total.filesFound) + (total.filesFound == 0 ? "" : " (listed above)"));
  Line(out, "not judged",
       std::to_string(total.limitsReached) + " limits reached, " + std::to_string(total.scanErrors) +
           " engine errors (not clean unless chosen so: scanned again when next met)");
  Line(out, "engine", report.engine);
  if (total.filesAsked == 0) {
    Line(out, "hit rate", "-");
  } else {
    // Rounded down: a run with one scan left does not show 100 %.
    const double rate = 100.0 * static_cast<double>(total.scansSpared) / static_cast<double>(total.filesAsked);
    Line(out, "hit rate",
         Format("%.1f %%", std::floor(rate * 10) / 10) + " of " + std::to_string(total.filesAsked) + " files asked");
  }
  Line(out, "time spent scanning",
       Seconds(total.scanSeconds) + " in the scan engine (all threads), " + Seconds(total.wallSeconds) + " wall in " +
           std::to_string(report.passes.size()) + (report.passes.size() == 1 ? " pass" : " passes"));
  if (report.costSource.empty()) {
    Line(out, "time spared", "not estimated: no scan measured yet");
  } else {
    Line(out, "time spared",
         "~" + Seconds(report.cost.Estimate(total.scansSpared, total.bytesSpared)) + " (" + CostText(report.cost) +
             ", " + report.costSource + ")");
  }
  Line(out, "data", MiB(total.bytesScanned) + " scanned, " + MiB(total.bytesSpared) + " spared");
  const std::string saveText = !report.saveExpected ? "not saved (serialize = off)"
                               : report.saved       ? "saved, " + std::to_string(report.cacheFileAfter) + " bytes"
                                                    : std::string("NOT SAVED");
  Line(out, "cache file",
       saveText + " at stop (notification 4104 -> " + Hex(report.stopResult) + "); " +
           (report.cacheFileBefore < 0 ? std::string("none") : std::to_string(report.cacheFileBefore) + " bytes") +
           " at start");
  Line(out, "skipped",
       std::to_string(total.unreadableFolders) + " folders and " + std::to_string(total.unreadableFiles) +
           " files unreadable, " + std::to_string(total.otherEntries) + " links or special files");
  uint64_t largestPass = 0;
  for (const PassStats& pass : report.passes)
    largestPass = pass.filesAsked > largestPass ? pass.filesAsked : largestPass;
  const std::string warning = CapacityWarning(largestPass, report.bucketDepth);
  const std::string capacity = report.bucketDepth == 0
                                   ? std::string("no limit (bucket_depth = 0)")
                                   : std::to_string(CacheCapacity(report.bucketDepth)) + " records (8192 buckets of " +
                                         std::to_string(report.bucketDepth) + ")";
  Line(out, "capacity",
       warning.empty() ? capacity + ", " + std::to_string(largestPass) + " files asked in a pass"
                       : "TOO SMALL: " + warning);
  Line(out, "not cacheable", std::to_string(total.pathsTooLong) + " paths longer than 259 characters");
  Line(out, "stale records",
       std::to_string(total.staleRecords) +
           " (the key's record was another file's: replaced, or a path that differs "
           "only in letter case)");
  Line(out, "changed files",
       std::to_string(total.changedFiles) + " changed since their scan and " + std::to_string(total.newFiles) +
           " new to the change index, removed from the cache before asking");
  Line(out, "not recorded",
       std::to_string(total.changedInScan) + " changed during their scan, " + std::to_string(total.tooRecent) +
           " changed too recently to trust (scanned again when next met)");
  Line(out, "change index",
       std::to_string(report.indexEntriesBefore) + " files at start" +
           (report.indexProblem.empty() ? std::string() : " (" + report.indexProblem + ")") + ", CRC entries of " +
           std::to_string(report.crcReplayed) + " handed back (function 6)" +
           (report.crcReplayFailed == 0 ? std::string() : ", " + std::to_string(report.crcReplayFailed) + " refused") +
           ", " + (report.indexSaved ? std::string("saved") : "not saved: " + report.indexError));
  Line(out, "failed calls", std::to_string(total.callFailures) + " (functions 5, 8, 9)");
  Line(out, "CRC entries",
       std::to_string(total.crcReported) + " files reported (function 6), " + std::to_string(total.crcNotSupported) +
           " not supported, " + std::to_string(total.crcFailed) + " failed");
  if (!report.tablesKnown) {
    Line(out, "tables", report.tablesNote);
    return;
  }
  for (const TableStats& table : report.tables) {
    const std::string label = "table " + std::to_string(table.index);
    Line(out, label.c_str(),
         "items " + std::to_string(table.items) + ", hits " + std::to_string(table.hits) + ", queries " +
             std::to_string(table.queries) + ", inserts " + std::to_string(table.inserts) + ", collisions " +
             std::to_string(table.collisions) + ", empty buckets " + std::to_string(table.emptyBuckets) + " of " +
             std::to_string(table.bucketCount) + " (depth " + std::to_string(table.bucketDepth) + ")");
  }
}

}  // namespace rtshost
