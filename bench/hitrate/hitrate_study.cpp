// What the cache spares over a month of pattern releases: a replay, through the
// plug-in's exports, of opens of a real tree in a Zipf order, with a small share of the
// files changing every day, a pattern release every day, one rollback and one change of
// pattern type. The policies see the same events: this cache (threshold mode on, one
// policy per threshold table, the default thresholds unless --thresholds is given), the
// same cache purged on every pattern update (threshold mode off), libclamav's own
// clean-file cache (kept in the engine: emptied at every reload and restart, and a hit
// still reads and hashes the file), and no cache. A scan's cost is the one measured on
// this machine (reading and hashing files of the tree) unless --scan-cost gives one, for
// example libclamav's as rtscache-host measures it. Every spared open is checked against
// the version of the file that was scanned clean: a changed file spared is a violation.
//
// Exposure: with --match N each release also finds N files (drawn the same for every
// policy) that earlier signatures did not; an open of such a file that is spared before
// a scan finds it is counted as exposed. A found file is not recorded clean; a change
// of its content ends the match. Only threshold tables may expose: the other policies
// scan every file after every release, which the program checks, as it checks that no
// open is spared more releases after the file's scan than its threshold table allows.
//
//   hitrate_study [--days N] [--opens N] [--change-share F] [--zipf S] [--files N]
//                 [--scan-cost US,MS_PER_MIB] [--hit-cost US,MS_PER_MIB] [--restart-daily]
//                 [--thresholds TEXT]... [--match N] [--csv FILE] ROOT...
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
#include <sstream>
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

struct ScanCost {
  double perFile = 0;  // seconds
  double perByte = 0;
  double Of(uint64_t bytes) const { return perFile + perByte * static_cast<double>(bytes); }
};

struct Options {
  int days = 30;
  uint64_t opensPerDay = 200000;
  double changeShare = 0.002;
  double zipf = 1.0;
  size_t maxFiles = 150000;
  std::string csv;
  std::vector<std::string> roots;
  bool scanCostGiven = false;
  ScanCost scanCost;
  bool hitCostGiven = false;
  ScanCost hitCost;  // libclamav's answer from its cache: the file read and hashed
  bool restartDaily = false;
  std::vector<std::string> thresholds;
  uint32_t matchPerRelease = 0;
};

struct File {
  std::string path;
  std::u16string key;
  uint64_t size = 0;
};

struct Day {
  uint64_t opens = 0;
  uint64_t scans = 0;
  uint64_t bytesRead = 0;
  double scanSeconds = 0;
  double sparedSeconds = 0;
  uint64_t violations = 0;
  uint64_t exposed = 0;           // opens of a file a release finds, spared before a scan found it
  uint64_t found = 0;             // scans that found a file
  uint64_t beyondThresholds = 0;  // spared opens of files more releases behind than allowed
};

enum class PolicyKind { kCache, kPurgeOnUpdate, kClamavCache, kNoCache };

struct Policy {
  PolicyKind kind;
  std::string thresholds;  // kCache only
  std::string name;
};

constexpr char kDefaultThresholds[] = "5, 0; 10, 1; 15, 2; -1, 14";

// The releases a record may lag for its scan count under a threshold text (checked by
// the plug-in's own reading first): the allowance of the first pair whose count reaches
// it, the last pair's beyond.
uint32_t AllowedLag(const std::string& text, uint32_t scanCount) {
  std::istringstream pairs(text);
  uint32_t allowed = 0;
  for (std::string pair; std::getline(pairs, pair, ';');) {
    const size_t comma = pair.find(',');
    const int64_t count = std::stoll(pair.substr(0, comma));
    allowed = static_cast<uint32_t>(std::stoul(pair.substr(comma + 1)));
    if (count < 0 || scanCount <= static_cast<uint64_t>(count)) return allowed;
  }
  return allowed;
}

// "A,B": A microseconds per file plus B milliseconds per MiB.
bool ParseCost(const char* text, ScanCost* cost) {
  char* end = nullptr;
  const double perFileUs = std::strtod(text, &end);
  if (end == text || *end != ',') return false;
  const char* rest = end + 1;
  const double msPerMib = std::strtod(rest, &end);
  if (end == rest || *end != '\0' || perFileUs < 0 || msPerMib < 0) return false;
  cost->perFile = perFileUs * 1e-6;
  cost->perByte = msPerMib * 1e-3 / (1 << 20);
  return true;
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
    } else if (arg == "--scan-cost" && (value = next()) && ParseCost(value, &options->scanCost)) {
      options->scanCostGiven = true;
    } else if (arg == "--hit-cost" && (value = next()) && ParseCost(value, &options->hitCost)) {
      options->hitCostGiven = true;
    } else if (arg == "--restart-daily") {
      options->restartDaily = true;
    } else if (arg == "--thresholds" && (value = next())) {
      options->thresholds.push_back(value);
    } else if (arg == "--match" && (value = next())) {
      options->matchPerRelease = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (!arg.empty() && arg[0] != '-') {
      options->roots.push_back(arg);
    } else {
      std::cerr << "hitrate_study: bad argument " << arg << "\n";
      return false;
    }
  }
  if (options->roots.empty()) options->roots = {"/usr/share", "/usr/lib"};
  if (options->thresholds.empty()) options->thresholds.push_back(kDefaultThresholds);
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
  std::vector<std::vector<uint32_t>> matches;  // per day, the files its release finds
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
    // Drawn from the most opened tenth (files that were scanned clean before), after the
    // day's other draws so that --match leaves the opens and changes as they were.
    std::uniform_int_distribution<uint32_t> popular(0, static_cast<uint32_t>(std::max<size_t>(1, files / 10) - 1));
    std::vector<uint32_t> matches(day == 0 ? 0 : options.matchPerRelease);
    for (uint32_t& match : matches) match = popular(random);
    events.opens.push_back(std::move(opens));
    events.changes.push_back(std::move(changes));
    events.matches.push_back(std::move(matches));
  }
  return events;
}

// The plug-in in a host of its own, started on the day's pattern: the cache file saved by
// the one before (if any) is reloaded.
struct RunningHost {
  std::unique_ptr<rtstest::PluginHost> host;
  std::shared_ptr<tarnref::CoreScanManager> engine;
};

void StartHost(RunningHost* running, const Policy& policy, int day, int rollbackDay, int typeChangeDay) {
  running->engine.reset();
  running->host.reset();  // unloading the library ends its module-wide state first
  running->host = std::make_unique<rtstest::PluginHost>();
  rtstest::PluginHost& host = *running->host;
  // The shipped settings save and load the cache file; the load at start is also what
  // records the engine's first pattern version for the thresholds.
  host.Config().SetValue(RTS_CFG_THRESHOLD_MODE_ENABLE, policy.kind == PolicyKind::kCache);
  if (policy.kind == PolicyKind::kCache) {
    host.Config().SetValue(RTS_CFG_VIRUS_SCAN_THRESHOLDS, platform::Utf8ToUtf16(policy.thresholds));
  }
  running->engine = tarnref::AddCoreScanManager(host.Organizer());
  SetPattern(*running->engine, day, rollbackDay, typeChangeDay);
  host.Start();
  host.Run();
}

std::vector<Day> Replay(const Policy& policy, const Options& options, const std::vector<File>& files,
                        const Events& events, const ScanCost& cost) {
  const int rollbackDay = options.days / 2;
  const int typeChangeDay = options.days * 3 / 4;
  const bool plugin = policy.kind == PolicyKind::kCache || policy.kind == PolicyKind::kPurgeOnUpdate;
  rtstest::TempFolder install;
  tarnref::SetInstalledFolder(install.Path().u16string());
  RunningHost running;
  if (plugin) StartHost(&running, policy, 0, rollbackDay, typeChangeDay);

  std::vector<uint32_t> version(files.size(), 0);       // the file's content version
  std::vector<int64_t> scannedClean(files.size(), -1);  // the version last scanned clean
  std::vector<uint32_t> scanCount(files.size(), 0);
  std::vector<int64_t> engineCached(files.size(), -1);  // libclamav's cache: the version it holds
  std::vector<bool> matched(files.size(), false);       // a release's signature finds the file
  // Releases since the file was last recorded clean; a purge makes any spare a fault.
  constexpr uint32_t kPurged = 1u << 30;
  std::vector<uint32_t> lag(files.size(), 0);
  std::vector<Day> days(static_cast<size_t>(options.days));
  _tarn_rts_cachenode node;
  for (int day = 0; day < options.days; ++day) {
    Day& today = days[static_cast<size_t>(day)];
    if (day > 0) {
      // A restart (the cache file saved and reloaded) before the day's release, which
      // the host then delivers as it runs.
      if (plugin && options.restartDaily) StartHost(&running, policy, day - 1, rollbackDay, typeChangeDay);
      if (plugin) {
        SetPattern(*running.engine, day, rollbackDay, typeChangeDay);
        running.host->Organizer().DeliverEvent(RTS_EVENT_PATTERN_UPDATE);
      }
      // A reload (and a restart) builds a new engine: libclamav's cache starts empty.
      std::fill(engineCached.begin(), engineCached.end(), -1);
      const bool purges = day == rollbackDay || day == typeChangeDay;
      for (uint32_t& behind : lag) behind = purges ? kPurged : std::min(kPurged, behind + 1);
      for (uint32_t match : events.matches[static_cast<size_t>(day)]) matched[match] = true;
    }
    for (uint32_t changed : events.changes[static_cast<size_t>(day)]) {
      ++version[changed];
      matched[changed] = false;  // other content: not the one the signature names
      // The host sees the change (a write event, or its change index) and removes the
      // record before the file is asked about again.
      if (plugin) running.host->Call(RTS_FN_REMOVE_PATH, const_cast<char16_t*>(files[changed].key.c_str()), nullptr);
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
      if (plugin) {
        std::memset(&node, 0, sizeof(node));
        node.ulFileIndexLow = fileNumber;
        running.host->Call(RTS_FN_SCAN_DECISION, &request, &node);
        stale = node.iCacheRC == RTS_STATE_VALID && node.ulFileIndexLow != fileNumber;
        scan = node.bScanNeeded != 0 || stale;
        if (!scan && scannedClean[index] != static_cast<int64_t>(version[index])) ++today.violations;
        const uint32_t allowed =
            policy.kind == PolicyKind::kCache ? AllowedLag(policy.thresholds, scanCount[index]) : 0;
        if (!scan && lag[index] > allowed) ++today.beyondThresholds;
      } else if (policy.kind == PolicyKind::kClamavCache) {
        // libclamav finds the file by its content's hash: the whole file is read first.
        scan = engineCached[index] != static_cast<int64_t>(version[index]);
        if (!scan) {
          today.bytesRead += file.size;
          today.scanSeconds += options.hitCost.Of(file.size);
          today.sparedSeconds += cost.Of(file.size) - options.hitCost.Of(file.size);
        }
      }
      if (!scan) {
        if (matched[index]) ++today.exposed;
        if (plugin) today.sparedSeconds += cost.Of(file.size);
        continue;
      }
      ++today.scans;
      today.bytesRead += file.size;
      today.scanSeconds += cost.Of(file.size);
      if (matched[index]) {
        // Found: never recorded clean; a record the file had is removed.
        ++today.found;
        if (plugin && node.iCacheRC == RTS_STATE_VALID) {
          node.bCacheResult = 0;
          running.host->Call(RTS_FN_RECORD_SCAN_RESULT, &request, &node);
        }
        engineCached[index] = -1;
        scannedClean[index] = -1;
        continue;
      }
      if (policy.kind == PolicyKind::kClamavCache) engineCached[index] = version[index];
      if (!plugin) continue;
      if (stale) {
        running.host->Call(RTS_FN_REMOVE_PATH, const_cast<char16_t*>(file.key.c_str()), nullptr);
        node.iCacheRC = RTS_STATE_CALLER_NO_RECORD;
      }
      const bool valid = node.iCacheRC == RTS_STATE_VALID;
      scanCount[index] = valid ? scanCount[index] + 1 : 1;
      node.bCacheResult = 1;
      node.ulFileIndexLow = fileNumber;
      node.uiCountOfVirusScan = scanCount[index];
      running.host->Call(RTS_FN_RECORD_SCAN_RESULT, &request, &node);
      scannedClean[index] = version[index];
      lag[index] = 0;
    }
  }
  if (plugin) running.host->Stop();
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
  const ScanCost measured = MeasureScanCost(files);
  const ScanCost cost = options.scanCostGiven ? options.scanCost : measured;
  // Without a figure for libclamav's cache, its hit costs the measured read and hash.
  if (!options.hitCostGiven) options.hitCost = measured;
  const Events events = MakeEvents(options, files.size(), random);
  uint64_t bytes = 0;
  for (const File& file : files) bytes += file.size;
  std::cout << "# Hit-rate study: " << files.size() << " files (" << (bytes >> 20) << " MiB), " << options.days
            << " days of " << options.opensPerDay << " opens (Zipf s = " << options.zipf << "), "
            << Fixed(100 * options.changeShare, 2) << " % of the files changed a day; a pattern release a day, "
            << "a rollback on day " << options.days / 2 + 1 << ", a new pattern type from day "
            << options.days * 3 / 4 + 1 << (options.restartDaily ? ", a restart every day before its release" : "")
            << ". Scan cost " << (options.scanCostGiven ? "given" : "measured here") << ": "
            << Fixed(cost.perFile * 1e6, 1) << " us per file + " << Fixed(cost.perByte * 1e3 * (1 << 20), 2)
            << " ms per MiB; libclamav's cache hit: " << Fixed(options.hitCost.perFile * 1e6, 1) << " us per file + "
            << Fixed(options.hitCost.perByte * 1e3 * (1 << 20), 2) << " ms per MiB";
  if (options.matchPerRelease > 0) std::cout << "; each release finds " << options.matchPerRelease << " files";
  std::cout << ".\n\n";

  std::vector<Policy> policies;
  for (const std::string& text : options.thresholds) {
    const std::string name =
        options.thresholds.size() == 1 && text == kDefaultThresholds ? "this cache" : "this cache (" + text + ")";
    policies.push_back({PolicyKind::kCache, text, name});
  }
  policies.push_back({PolicyKind::kPurgeOnUpdate, "", "purged on update"});
  policies.push_back({PolicyKind::kClamavCache, "", "libclamav's cache"});
  policies.push_back({PolicyKind::kNoCache, "", "no cache"});
  std::vector<std::vector<Day>> results;
  results.reserve(policies.size());
  for (const Policy& policy : policies) results.push_back(Replay(policy, options, files, events, cost));

  std::ofstream csv;
  if (!options.csv.empty()) {
    csv.open(options.csv);
    csv << "day,policy,opens,scans,hit_rate,bytes_read,scan_seconds,spared_seconds,violations,exposed,found,beyond_"
           "thresholds\n";
  }
  std::cout << "| day | policy | scans run | hit rate | MiB read | scan time (s) | time spared (s) |\n"
            << "|---|---|---|---|---|---|---|\n";
  for (int day = 0; day < options.days; ++day) {
    for (size_t p = 0; p < results.size(); ++p) {
      const Day& d = results[p][static_cast<size_t>(day)];
      const double hitRate = 1.0 - static_cast<double>(d.scans) / static_cast<double>(d.opens);
      std::cout << "| " << day + 1 << " | " << policies[p].name << " | " << d.scans << " | " << Fixed(100 * hitRate, 1)
                << " % | " << (d.bytesRead >> 20) << " | " << Fixed(d.scanSeconds, 1) << " | "
                << Fixed(d.sparedSeconds, 1) << " |\n";
      if (csv) {
        csv << day + 1 << ",\"" << policies[p].name << "\"," << d.opens << "," << d.scans << "," << hitRate << ","
            << d.bytesRead << "," << d.scanSeconds << "," << d.sparedSeconds << "," << d.violations << "," << d.exposed
            << "," << d.found << "," << d.beyondThresholds << "\n";
      }
    }
  }
  std::cout
      << "\n| policy | scans run | hit rate | GiB read | scan time (s) | time spared (s) | changed files spared | "
         "scans that found | exposed opens | spared beyond the thresholds |\n"
      << "|---|---|---|---|---|---|---|---|---|---|\n";
  uint64_t violations = 0;
  uint64_t wrongExposure = 0;
  uint64_t beyond = 0;
  for (size_t p = 0; p < results.size(); ++p) {
    Day total;
    for (const Day& d : results[p]) {
      total.opens += d.opens;
      total.scans += d.scans;
      total.bytesRead += d.bytesRead;
      total.scanSeconds += d.scanSeconds;
      total.sparedSeconds += d.sparedSeconds;
      total.violations += d.violations;
      total.exposed += d.exposed;
      total.found += d.found;
      total.beyondThresholds += d.beyondThresholds;
    }
    violations += total.violations;
    if (policies[p].kind != PolicyKind::kCache) wrongExposure += total.exposed;
    beyond += total.beyondThresholds;
    std::cout << "| " << policies[p].name << " | " << total.scans << " | "
              << Fixed(100 * (1.0 - static_cast<double>(total.scans) / static_cast<double>(total.opens)), 1) << " % | "
              << Fixed(static_cast<double>(total.bytesRead) / (1 << 30), 1) << " | " << Fixed(total.scanSeconds, 0)
              << " | " << Fixed(total.sparedSeconds, 0) << " | " << total.violations << " | " << total.found << " | "
              << total.exposed << " | " << total.beyondThresholds << " |\n";
  }
  if (beyond != 0) {
    std::cerr << "hitrate_study: " << beyond << " opens were spared more releases after their scan than allowed\n";
    return 1;
  }
  if (wrongExposure != 0) {
    std::cerr << "hitrate_study: " << wrongExposure << " opens of found files were spared by a policy that rescans\n";
    return 1;
  }
  if (violations != 0) {
    std::cerr << "hitrate_study: " << violations << " opens of changed files were spared\n";
    return 1;
  }
  return 0;
}
