// What the cache spares over a month of pattern releases: a replay, through the
// plug-in's exports, of opens of a real tree in a Zipf order, with a small share of the
// files changing every day, a pattern release every day, one rollback and one change of
// pattern type. Three policies see the same events: this cache (threshold mode on,
// the default thresholds), the same cache purged on every pattern update (threshold
// mode off), and no cache. A scan's cost is the one measured on this machine (reading
// and hashing files of the tree). Every spared open is checked against the version of
// the file that was scanned clean: a changed file spared is counted as a violation.
//
//   hitrate_study [--days N] [--opens N] [--change-share F] [--zipf S] [--files N]
//                 [--csv FILE] ROOT...
// Prints a markdown table (one row per day and policy, then the totals); --csv writes
// the rows for bench/hitrate/plot.py.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"
#include "rtscache/rtscache.h"
#include "support/plugin_host.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/install.h"
#include "tarnref/organizer.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  int days = 30;
  uint64_t opensPerDay = 200000;
  double changeShare = 0.002;
  double zipf = 1.0;
  size_t maxFiles = 150000;
  std::string csv;
  std::vector<std::string> roots;
};

struct File {
  std::string path;
  std::u16string key;
  uint64_t size = 0;
};

struct ScanCost {
  double perFile = 0;  // seconds
  double perByte = 0;
  double Of(uint64_t bytes) const { return perFile + perByte * static_cast<double>(bytes); }
};

struct Day {
  uint64_t opens = 0;
  uint64_t scans = 0;
  uint64_t bytesRead = 0;
  double scanSeconds = 0;
  double sparedSeconds = 0;
  uint64_t violations = 0;
};

enum class Policy { kCache, kPurgeOnUpdate, kNoCache };
const char* Name(Policy policy) {
  switch (policy) {
    case Policy::kCache:
      return "this cache";
    case Policy::kPurgeOnUpdate:
      return "purged on update";
    case Policy::kNoCache:
      return "no cache";
  }
  return "";
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* value = nullptr;
    if (arg == "--days" && (value = next())) {
      options->days = std::atoi(value);
    } else if (arg == "--opens" && (value = next())) {
      options->opensPerDay = std::strtoull(value, nullptr, 10);
    } else if (arg == "--change-share" && (value = next())) {
      options->changeShare = std::atof(value);
    } else if (arg == "--zipf" && (value = next())) {
      options->zipf = std::atof(value);
    } else if (arg == "--files" && (value = next())) {
      options->maxFiles = std::strtoull(value, nullptr, 10);
    } else if (arg == "--csv" && (value = next())) {
      options->csv = value;
    } else if (!arg.empty() && arg[0] != '-') {
      options->roots.push_back(arg);
    } else {
      std::cerr << "hitrate_study: bad argument " << arg << "\n";
      return false;
    }
  }
  if (options->roots.empty()) options->roots = {"/usr/share", "/usr/lib"};
  return options->days > 0 && options->opensPerDay > 0;
}

// The regular files of the roots whose full path fits a key, in a shuffled order (the
// rank of each in the Zipf distribution), at most maxFiles.
std::vector<File> ListFiles(const Options& options, std::mt19937_64& random) {
  std::vector<File> files;
  for (const std::string& root : options.roots) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         it != end; it.increment(error)) {
      if (error) continue;
      const fs::directory_entry& entry = *it;
      if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
      File file;
      file.path = entry.path().string();
      file.key = platform::BytesToUtf16Lossless(file.path);
      if (file.key.empty() || file.key.size() >= RTS_MAX_PATH) continue;
      file.size = entry.file_size(error);
      files.push_back(std::move(file));
    }
  }
  std::shuffle(files.begin(), files.end(), random);
  if (files.size() > options.maxFiles) files.resize(options.maxFiles);
  return files;
}

// Reads and hashes a sample of the files, and fits seconds = a + b * bytes.
ScanCost MeasureScanCost(const std::vector<File>& files) {
  std::vector<char> buffer(256 * 1024);
  double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
  size_t n = 0;
  uint64_t hash = 0;
  for (size_t i = 0; i < files.size() && n < 400; i += std::max<size_t>(1, files.size() / 400)) {
    const auto start = std::chrono::steady_clock::now();
    std::ifstream in(files[i].path, std::ios::binary);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      for (std::streamsize k = 0; k < in.gcount(); k += 64) hash = hash * 31 + static_cast<unsigned char>(buffer[k]);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double x = static_cast<double>(files[i].size);
    sumX += x;
    sumY += seconds;
    sumXX += x * x;
    sumXY += x * seconds;
    ++n;
  }
  ScanCost cost;
  const double denominator = static_cast<double>(n) * sumXX - sumX * sumX;
  if (n > 1 && denominator > 0) {
    cost.perByte = std::max(0.0, (static_cast<double>(n) * sumXY - sumX * sumY) / denominator);
    cost.perFile = std::max(1e-7, (sumY - cost.perByte * sumX) / static_cast<double>(n));
  } else {
    cost.perFile = n > 0 ? sumY / static_cast<double>(n) : 1e-5;
  }
  if (hash == 42) std::cerr << "";  // keeps the reads from being optimised away
  return cost;
}

// Cumulative Zipf weights over ranks 1..n.
std::vector<double> ZipfCdf(size_t n, double s) {
  std::vector<double> cdf(n);
  double total = 0;
  for (size_t rank = 0; rank < n; ++rank) {
    total += 1.0 / std::pow(static_cast<double>(rank + 1), s);
    cdf[rank] = total;
  }
  for (double& value : cdf) value /= total;
  return cdf;
}

// The pattern the engine reports on a day: a release every day, one step back on the
// rollback day, another type of pattern from the type-change day on.
void SetPattern(tarnref::CoreScanManager& engine, int day, int rollbackDay, int typeChangeDay) {
  uint32_t version = 1000 + static_cast<uint32_t>(day);
  if (day >= rollbackDay) version -= 2;  // the rollback day goes back one below the day before
  const std::u16string name = day >= typeChangeDay ? u"/patterns/qxsm$aux." : u"/patterns/zdr$sig.";
  engine.SetPatternFiles({tarnref::PatternFile{name + platform::Utf8ToUtf16(std::to_string(version)), version}});
}

struct Events {
  std::vector<std::vector<uint32_t>> opens;    // per day, file indexes
  std::vector<std::vector<uint32_t>> changes;  // per day, the files changed before its opens
};

Events MakeEvents(const Options& options, size_t files, std::mt19937_64& random) {
  const std::vector<double> cdf = ZipfCdf(files, options.zipf);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::uniform_int_distribution<uint32_t> anyFile(0, static_cast<uint32_t>(files - 1));
  Events events;
  const auto changesPerDay = static_cast<uint64_t>(options.changeShare * static_cast<double>(files));
  for (int day = 0; day < options.days; ++day) {
    std::vector<uint32_t> opens(options.opensPerDay);
    for (uint32_t& open : opens) {
      open = static_cast<uint32_t>(std::lower_bound(cdf.begin(), cdf.end(), uniform(random)) - cdf.begin());
      if (open >= files) open = static_cast<uint32_t>(files - 1);
    }
    std::vector<uint32_t> changes(day == 0 ? 0 : changesPerDay);
    for (uint32_t& change : changes) change = anyFile(random);
    events.opens.push_back(std::move(opens));
    events.changes.push_back(std::move(changes));
  }
  return events;
}

std::vector<Day> Replay(Policy policy, const Options& options, const std::vector<File>& files, const Events& events,
                        const ScanCost& cost) {
  const int rollbackDay = options.days / 2;
  const int typeChangeDay = options.days * 3 / 4;
  rtstest::TempFolder install;
  tarnref::SetInstalledFolder(install.Path().u16string());
  rtstest::PluginHost host;
  // The shipped settings save and load the cache file; the load at start is also what
  // records the engine's first pattern version for the thresholds.
  host.Config().SetValue(RTS_CFG_THRESHOLD_MODE_ENABLE, policy == Policy::kCache);
  std::shared_ptr<tarnref::CoreScanManager> engine = tarnref::AddCoreScanManager(host.Organizer());
  SetPattern(*engine, 0, rollbackDay, typeChangeDay);
  host.Start();
  host.Run();

  std::vector<uint32_t> version(files.size(), 0);       // the file's content version
  std::vector<int64_t> scannedClean(files.size(), -1);  // the version last scanned clean
  std::vector<uint32_t> scanCount(files.size(), 0);
  std::vector<Day> days(static_cast<size_t>(options.days));
  _tarn_rts_cachenode node;
  for (int day = 0; day < options.days; ++day) {
    Day& today = days[static_cast<size_t>(day)];
    if (day > 0) {
      SetPattern(*engine, day, rollbackDay, typeChangeDay);
      host.Organizer().DeliverEvent(RTS_EVENT_PATTERN_UPDATE);
    }
    for (uint32_t changed : events.changes[static_cast<size_t>(day)]) {
      ++version[changed];
      // The host sees the change (a write event, or its change index) and removes the
      // record before the file is asked about again.
      if (policy != Policy::kNoCache) {
        host.Call(RTS_FN_REMOVE_PATH, const_cast<char16_t*>(files[changed].key.c_str()), nullptr);
      }
    }
    for (uint32_t index : events.opens[static_cast<size_t>(day)]) {
      const File& file = files[index];
      ++today.opens;
      bool scan = true;
      RTS_FileRequest request;
      std::memset(&request, 0, sizeof(request));
      request.pszFullPath = file.key.c_str();
      request.uiFullPathLength = static_cast<uint32_t>(file.key.size());
      // The file's number, as a host puts the file index in the node: a record of another
      // file under the same key (names that differ only in letter case) is stale.
      const uint32_t fileNumber = index + 1;
      bool stale = false;
      if (policy != Policy::kNoCache) {
        std::memset(&node, 0, sizeof(node));
        node.ulFileIndexLow = fileNumber;
        host.Call(RTS_FN_SCAN_DECISION, &request, &node);
        stale = node.iCacheRC == RTS_STATE_VALID && node.ulFileIndexLow != fileNumber;
        scan = node.bScanNeeded != 0 || stale;
        if (!scan && scannedClean[index] != static_cast<int64_t>(version[index])) ++today.violations;
      }
      if (!scan) {
        today.sparedSeconds += cost.Of(file.size);
        continue;
      }
      ++today.scans;
      today.bytesRead += file.size;
      today.scanSeconds += cost.Of(file.size);
      if (policy == Policy::kNoCache) continue;
      if (stale) {
        host.Call(RTS_FN_REMOVE_PATH, const_cast<char16_t*>(file.key.c_str()), nullptr);
        node.iCacheRC = RTS_STATE_CALLER_NO_RECORD;
      }
      const bool valid = node.iCacheRC == RTS_STATE_VALID;
      scanCount[index] = valid ? scanCount[index] + 1 : 1;
      node.bCacheResult = 1;
      node.ulFileIndexLow = fileNumber;
      node.uiCountOfVirusScan = scanCount[index];
      host.Call(RTS_FN_RECORD_SCAN_RESULT, &request, &node);
      scannedClean[index] = version[index];
    }
  }
  host.Stop();
  tarnref::SetInstalledFolder(std::nullopt);
  return days;
}

std::string Fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.*f", digits, value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  std::mt19937_64 random(20261224);
  const std::vector<File> files = ListFiles(options, random);
  if (files.size() < 100) {
    std::cerr << "hitrate_study: too few files under the roots (" << files.size() << ")\n";
    return 1;
  }
  const ScanCost cost = MeasureScanCost(files);
  const Events events = MakeEvents(options, files.size(), random);
  uint64_t bytes = 0;
  for (const File& file : files) bytes += file.size;
  std::cout << "# Hit-rate study: " << files.size() << " files (" << (bytes >> 20) << " MiB), " << options.days
            << " days of " << options.opensPerDay << " opens (Zipf s = " << options.zipf << "), "
            << Fixed(100 * options.changeShare, 2) << " % of the files changed a day; a pattern release a day, "
            << "a rollback on day " << options.days / 2 + 1 << ", a new pattern type from day "
            << options.days * 3 / 4 + 1 << ". Scan cost measured here: " << Fixed(cost.perFile * 1e6, 1)
            << " us per file + " << Fixed(cost.perByte * 1e9 * (1 << 20) / 1e6, 2) << " ms per MiB.\n\n";

  const Policy policies[] = {Policy::kCache, Policy::kPurgeOnUpdate, Policy::kNoCache};
  std::vector<std::vector<Day>> results;
  for (Policy policy : policies) results.push_back(Replay(policy, options, files, events, cost));

  std::ofstream csv;
  if (!options.csv.empty()) {
    csv.open(options.csv);
    csv << "day,policy,opens,scans,hit_rate,bytes_read,scan_seconds,spared_seconds,violations\n";
  }
  std::cout << "| day | policy | scans run | hit rate | MiB read | scan time (s) | time spared (s) |\n"
            << "|---|---|---|---|---|---|---|\n";
  for (int day = 0; day < options.days; ++day) {
    for (size_t p = 0; p < results.size(); ++p) {
      const Day& d = results[p][static_cast<size_t>(day)];
      const double hitRate = 1.0 - static_cast<double>(d.scans) / static_cast<double>(d.opens);
      std::cout << "| " << day + 1 << " | " << Name(policies[p]) << " | " << d.scans << " | " << Fixed(100 * hitRate, 1)
                << " % | " << (d.bytesRead >> 20) << " | " << Fixed(d.scanSeconds, 1) << " | "
                << Fixed(d.sparedSeconds, 1) << " |\n";
      if (csv) {
        csv << day + 1 << "," << Name(policies[p]) << "," << d.opens << "," << d.scans << "," << hitRate << ","
            << d.bytesRead << "," << d.scanSeconds << "," << d.sparedSeconds << "," << d.violations << "\n";
      }
    }
  }
  std::cout
      << "\n| policy | scans run | hit rate | GiB read | scan time (s) | time spared (s) | changed files spared |\n"
      << "|---|---|---|---|---|---|---|\n";
  uint64_t violations = 0;
  for (size_t p = 0; p < results.size(); ++p) {
    Day total;
    for (const Day& d : results[p]) {
      total.opens += d.opens;
      total.scans += d.scans;
      total.bytesRead += d.bytesRead;
      total.scanSeconds += d.scanSeconds;
      total.sparedSeconds += d.sparedSeconds;
      total.violations += d.violations;
    }
    violations += total.violations;
    std::cout << "| " << Name(policies[p]) << " | " << total.scans << " | "
              << Fixed(100 * (1.0 - static_cast<double>(total.scans) / static_cast<double>(total.opens)), 1) << " % | "
              << Fixed(static_cast<double>(total.bytesRead) / (1 << 30), 1) << " | " << Fixed(total.scanSeconds, 0)
              << " | " << Fixed(total.sparedSeconds, 0) << " | " << total.violations << " |\n";
  }
  if (violations != 0) {
    std::cerr << "hitrate_study: " << violations << " opens of changed files were spared\n";
    return 1;
  }
  return 0;
}
