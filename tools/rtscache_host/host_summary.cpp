/*
 * Turns the figures of a run into the text a user reads and the JSON figures that go with it.
 * SummaryLines is the centre: it reads a RunReport and sets label, text and figures side by side,
 * leaving the cache file, capacity, change index and table lines to helpers, and PrintSummary
 * writes the result. The report has to be filled in first, stop result and saved file included,
 * since nothing here looks up a missing figure. The capacity line and the public capacity
 * functions share one arithmetic, so the warning and the advised depth rest on the same bucket
 * count.
 */
#include "rtscache_host/host_summary.h"

#include <cmath>

#include "rtscache/rtscache_cachefile.h"
#include "rtscache_host/found_report.h"
#include "rtscache_host/report_text.h"

namespace rtshost {

namespace {

// Both parts of the cost model are scaled to readable units: seconds per file to microseconds,
// seconds per byte to milliseconds per MiB. A cost of 1e-8 seconds per byte gives 1e-8 * 1048576 *
// 1000, shown as 10.49 ms per MiB.
std::string CostText(const ScanCostModel& cost) {
  return Format("%.1f us per file", cost.secondsPerFile * 1e6) + " + " +
         Format("%.2f ms per MiB", cost.secondsPerByte * 1024.0 * 1024.0 * 1e3);
}

// Rounded down: a run with one scan left does not show 100 %.
std::string HitRateText(const PassStats& total) {
  // Nothing asked gives a dash, which also keeps a zero divisor out of the rate below.
  if (total.filesAsked == 0) return "-";
  const double rate = 100.0 * static_cast<double>(total.scansSpared) / static_cast<double>(total.filesAsked);
  // Cut to tenths before formatting, because the format itself rounds to nearest: 9999 spared of
  // 10000 is 99.99, which floor(999.9) / 10 makes 99.9, where the format alone would show 100.0.
  return Format("%.1f %%", std::floor(rate * 10) / 10) + " of " + std::to_string(total.filesAsked) + " files asked";
}

const char* CacheFileAtStart(const CacheFileStart& start) {
  // Refusal is tested before existence, since a refused file may well have existed and would
  // otherwise be reported as loaded.
  if (!start.other.empty() || start.refused) return "refused";
  return start.existed ? "loaded" : "none";
}

SummaryLine CacheFileLine(const RunReport& report) {
  // The outcome is taken from saved, not from stopResult: the notification answers the same
  // whatever the save did, so its value is shown for information.
  const std::string saveText = !report.saveExpected ? "not saved (serialize = off)"
                               : report.saved       ? "saved, " + std::to_string(report.cacheFileAfter) + " bytes"
                                                    : std::string("NOT SAVED");
  // The text tells a missing file at start from an empty one, while cache_file_bytes turns a
  // negative size into 0. save_ok is also true when no save was expected, so false means a save
  // that was due and did not happen.
  return {"cache file",
          saveText + " at stop (notification 4104 -> " + Hex(report.stopResult) + "); " +
              (report.cacheFileBefore < 0 ? std::string("none") : std::to_string(report.cacheFileBefore) + " bytes") +
              " at start",
          nlohmann::json{{"cache_file", report.cacheFile},
                         {"cache_file_at_start", CacheFileAtStart(report.cacheStart)},
                         {"cache_file_bytes", report.cacheFileAfter < 0 ? 0 : report.cacheFileAfter},
                         {"save_ok", !report.saveExpected || report.saved}}};
}

SummaryLine CapacityLine(const RunReport& report) {
  // The largest single pass is held against the capacity, not the sum of the passes: walking the
  // same files again asks for the same records, so two passes over 60000 files need room for
  // 60000, not 120000.
  uint64_t largestPass = 0;
  for (const PassStats& pass : report.passes)
    largestPass = pass.filesAsked > largestPass ? pass.filesAsked : largestPass;
  const std::string warning = CapacityWarning(largestPass, report.bucketDepth);
  const std::string capacity = report.bucketDepth == 0
                                   ? std::string("no limit (bucket_depth = 0)")
                                   : std::to_string(CacheCapacity(report.bucketDepth)) + " records (8192 buckets of " +
                                         std::to_string(report.bucketDepth) + ")";
  // With a bucket depth of 0 the text says there is no limit, but cache_capacity carries the
  // product, 0, so a reader of the JSON has to take 0 as unlimited.
  return {"capacity",
          warning.empty() ? capacity + ", " + std::to_string(largestPass) + " files asked in a pass"
                          : "TOO SMALL: " + warning,
          nlohmann::json{{"cache_capacity", CacheCapacity(report.bucketDepth)}}};
}

// The start problem and the refused count appear just when there is something to tell, and the
// save error takes the place of "saved". The empty JSON object makes this a line of the text
// alone.
SummaryLine ChangeIndexLine(const RunReport& report) {
  return {
      "change index",
      std::to_string(report.indexEntriesBefore) + " files at start" +
          (report.indexProblem.empty() ? std::string() : " (" + report.indexProblem + ")") + ", CRC entries of " +
          std::to_string(report.crcReplayed) + " handed back (function 6)" +
          (report.crcReplayFailed == 0 ? std::string() : ", " + std::to_string(report.crcReplayFailed) + " refused") +
          ", " + (report.indexSaved ? std::string("saved") : "not saved: " + report.indexError),
      nlohmann::json::object()};
}

std::string TableText(const TableStats& table) {
  return "items " + std::to_string(table.items) + ", hits " + std::to_string(table.hits) + ", queries " +
         std::to_string(table.queries) + ", inserts " + std::to_string(table.inserts) + ", collisions " +
         std::to_string(table.collisions) + ", empty buckets " + std::to_string(table.emptyBuckets) + " of " +
         std::to_string(table.bucketCount) + " (depth " + std::to_string(table.bucketDepth) + ")";
}

// The capacity texts spell this count out as 8192, so they have to change with it.
constexpr uint64_t kBuckets = RTS_DEFAULT_BUCKET_COUNT;
constexpr uint64_t kChunkBytes = 640;  // a record and its table entry

}  // namespace

// A depth of 0 gives 0, which a caller has to recognise as "no limit" before comparing a file
// count with it.
uint64_t CacheCapacity(uint32_t bucketDepth) { return kBuckets * bucketDepth; }

uint32_t DepthFor(uint64_t files) {
  // Adding kBuckets - 1 rounds the division up. With 8192 buckets, 150000 files give (300000 +
  // 8191) / 8192 = 37, while 10000 files give 3, raised to 25. The clamp works on the 64-bit value
  // before the cast, so a huge count cannot be cut down to a small depth.
  const uint64_t depth = (2 * files + kBuckets - 1) / kBuckets;
  return static_cast<uint32_t>(depth < 25 ? 25 : depth > 256 ? 256 : depth);
}

std::string CapacityWarning(uint64_t files, uint32_t bucketDepth) {
  const uint64_t capacity = CacheCapacity(bucketDepth);
  // Depth 0 has to be caught here, as its capacity of 0 would make any file count look too large.
  // A count equal to the capacity still fits.
  if (bucketDepth == 0 || files <= capacity) return std::string();
  const uint32_t depth = DepthFor(files);
  // The memory figure assumes full buckets, and the product is taken before the shift: depth 37 is
  // 303104 records, times 640 bytes, shifted right by 20, which is 185 MiB, or 5 MiB for each step
  // of depth.
  return std::to_string(files) + " files, more than the " + std::to_string(capacity) +
         " records the cache holds (8192 buckets of " + std::to_string(bucketDepth) +
         "): a walk evicts most records before they are asked again. bucket_depth = " + std::to_string(depth) +
         " holds them in about " + std::to_string(CacheCapacity(depth) * kChunkBytes >> 20) + " MiB";
}

void PrintPass(std::ostream& out, unsigned number, const PassStats& pass) {
  out << "pass " << number << ": " << pass.filesSeen << " files in " << Seconds(pass.wallSeconds) << " ("
      << PerSecond(pass.filesSeen, pass.wallSeconds) << " files/s): " << pass.scansRun << " scanned, "
      << pass.scansSpared << " spared\n";
}

std::string ProgressLine(unsigned pass, const PassProgress& progress) {
  // The spaces at the end cover what a slightly longer earlier line left behind, since the
  // carriage return moves the cursor back without erasing.
  return "\rpass " + std::to_string(pass) + ": " + std::to_string(progress.filesSeen) + " files, " +
         PerSecond(progress.filesSeen, progress.seconds) + " files/s, " + std::to_string(progress.scansSpared) +
         " scans spared   ";
}

std::vector<SummaryLine> SummaryLines(const RunReport& report) {
  using nlohmann::json;
  const PassStats& total = report.total;
  // Without a cost source the estimate stays 0: the JSON carries that 0, while the text says that
  // nothing was estimated.
  const double sparedSeconds =
      report.costSource.empty() ? 0.0 : report.cost.Estimate(total.scansSpared, total.bytesSpared);
  // The order here is the order of the printed summary. Text and figures of a line are filled in
  // separately, so a count that changes has to be changed in both.
  std::vector<SummaryLine> lines = {
      {"files seen", std::to_string(total.filesSeen), json{{"files_seen", total.filesSeen}}},
      {"scans run", std::to_string(total.scansRun), json{{"scans_run", total.scansRun}}},
      {"scans spared", std::to_string(total.scansSpared), json{{"scans_spared", total.scansSpared}}},
      {"files found", std::to_string(total.filesFound) + (total.filesFound == 0 ? "" : " (listed above)"),
       json{{"files_found", total.filesFound}, {"found", FoundJson(total.found)}}},
      {"not judged",
       std::to_string(total.limitsReached) + " limits reached (not scanned again " +
           std::to_string(total.limitsRecalled) + ": the same content, signatures and limits), " +
           std::to_string(total.scanErrors) + " engine errors (not clean unless chosen so)",
       json{{"limits_reached", total.limitsReached},
            {"limits_recalled", total.limitsRecalled},
            {"scan_errors", total.scanErrors}}},
      {"engine", report.engine, json{{"engine", report.engine}}},
      {"hit rate", HitRateText(total),
       json{{"hit_rate", HitRate(total.scansSpared, total.filesAsked)}, {"files_asked", total.filesAsked}}},
      {"time spent scanning",
       Seconds(total.scanSeconds) + " in the scan engine (all threads), " + Seconds(total.wallSeconds) + " wall in " +
           std::to_string(report.passes.size()) + (report.passes.size() == 1 ? " pass" : " passes"),
       json{
           {"scan_seconds", total.scanSeconds}, {"wall_seconds", total.wallSeconds}, {"passes", report.passes.size()}}},
      {"time spared",
       report.costSource.empty()
           ? std::string("not estimated: no scan measured yet")
           : "~" + Seconds(sparedSeconds) + " (" + CostText(report.cost) + ", " + report.costSource + ")",
       json{{"spared_seconds_estimate", sparedSeconds}}},
      {"data", MiB(total.bytesScanned) + " scanned, " + MiB(total.bytesSpared) + " spared",
       json{{"bytes_scanned", total.bytesScanned}, {"bytes_spared", total.bytesSpared}}},
      CacheFileLine(report),
      {"skipped",
       std::to_string(total.unreadableFolders) + " folders and " + std::to_string(total.unreadableFiles) +
           " files unreadable, " + std::to_string(total.otherEntries) + " links or special files",
       json{{"unreadable_folders", total.unreadableFolders}, {"unreadable_files", total.unreadableFiles}}},
      CapacityLine(report),
      {"not cacheable", std::to_string(total.pathsTooLong) + " paths longer than 259 characters",
       json{{"not_cacheable", total.pathsTooLong}}},
      {"stale records",
       std::to_string(total.staleRecords) +
           " (the key's record was another file's: replaced, or a path that differs only in letter case)",
       json::object()},
      {"changed files",
       std::to_string(total.changedFiles) + " changed since their scan and " + std::to_string(total.newFiles) +
           " new to the change index, removed from the cache before asking",
       json{{"changed_files", total.changedFiles}, {"new_files", total.newFiles}}},
      {"not recorded",
       std::to_string(total.changedInScan) + " changed during their scan, " + std::to_string(total.tooRecent) +
           " changed too recently to trust (scanned again when next met)",
       json{{"changed_during_scan", total.changedInScan}, {"too_recent", total.tooRecent}}},
      ChangeIndexLine(report),
      {"failed calls", std::to_string(total.callFailures) + " (functions 5, 8, 9)", json::object()},
      {"CRC entries",
       std::to_string(total.crcReported) + " files reported (function 6), " + std::to_string(total.crcNotSupported) +
           " not supported, " + std::to_string(total.crcFailed) + " failed",
       json::object()},
  };
  // Table lines come last because their number depends on the run; when the tables are not known,
  // one line with the reason takes their place.
  if (!report.tablesKnown) {
    lines.push_back({"tables", report.tablesNote, json::object()});
    return lines;
  }
  for (const TableStats& table : report.tables)
    lines.push_back({"table " + std::to_string(table.index), TableText(table), json::object()});
  return lines;
}

void PrintSummary(std::ostream& out, const RunReport& report) {
  out << "summary\n";
  PrintSummaryLines(out, SummaryLines(report));
}

}  // namespace rtshost
