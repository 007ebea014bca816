// Hit rate of function 8 against the bucket depth, for trees of 0.5, 1, 2 and 4 times
// the cache's capacity (8192 buckets x depth), opened in a sequential order (the tree
// walked twice, the second walk counted) and in a Zipf order (exponent s, 1 unless
// --zipf says otherwise; as many opens as files to warm up, then as many counted).
// Every open is function 8 and, when it does not answer "no scan", function 9
// recording the file clean, through the exports. Beside it, the same opens against a
// model of the buckets under three choices of where a new record goes: the front (what
// the cache does; the model is checked against the plug-in's figure), the back, or
// three eighths from the back (a record then reaches the front only by a hit, so one
// pass through many new files cannot push out the records that are asked for again).
// A third order shows what a new record at the back costs: every file is opened once
// and again after a quarter of the capacity's worth of other new files (the re-opens
// counted). Prints a Markdown table.
//
//   depth_hit_rate [--depths 5,10,25,50,100,200] [--trees 0.5,1,2,4] [--zipf 1]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_paths.h"
#include "bench_plugin.h"

namespace {

constexpr uint32_t kFnScanDecision = 8, kFnRecordScanResult = 9;
constexpr uint32_t kBuckets = 8192;

// File i of a tree: a path of 40-odd characters, folders of 1,000 files.
std::u16string TreePath(uint32_t i) {
  char text[80];
  std::snprintf(text, sizeof(text), "C:\\Tree\\Dir%04u\\Sub%02u\\file%08u.dat", i / 1000, (i / 100) % 10, i);
  return std::u16string(text, text + std::strlen(text));
}

// Where the model puts a new record in its bucket.
enum class Insertion { kFront, kBack, kThreeEighthsFromBack };

// Buckets of at most `depth` file indexes, most recently used first; a hit moves to the
// front, a full bucket drops its last.
class BucketModel {
 public:
  BucketModel(uint32_t depth, Insertion insertion) : m_depth(depth), m_insertion(insertion), m_buckets(kBuckets) {}
  // True on a hit; a miss records the file.
  bool Open(uint32_t file, uint32_t hash) {
    std::vector<uint32_t>& bucket = m_buckets[hash & (kBuckets - 1)];
    auto it = std::find(bucket.begin(), bucket.end(), file);
    if (it != bucket.end()) {
      std::rotate(bucket.begin(), it, it + 1);
      return true;
    }
    if (bucket.size() >= m_depth) bucket.pop_back();
    size_t at = 0;
    if (m_insertion == Insertion::kBack) at = bucket.size();
    if (m_insertion == Insertion::kThreeEighthsFromBack) at = bucket.size() - bucket.size() * 3 / 8;
    bucket.insert(bucket.begin() + static_cast<std::ptrdiff_t>(at), file);
    return false;
  }

 private:
  uint32_t m_depth;
  Insertion m_insertion;
  std::vector<std::vector<uint32_t>> m_buckets;
};

// The opens, and which of them are counted.
struct Trace {
  std::vector<uint32_t> files;
  std::vector<bool> counted;
  void Add(uint32_t file, bool count) {
    files.push_back(file);
    counted.push_back(count);
  }
};

Trace Sequential(uint32_t tree) {
  Trace trace;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t i = 0; i < tree; ++i) trace.Add(i, pass == 1);
  }
  return trace;
}

Trace ReopenAfter(uint32_t tree, uint32_t gap) {
  Trace trace;
  for (uint32_t i = 0; i < tree + gap; ++i) {
    if (i < tree) trace.Add(i, false);
    if (i >= gap) trace.Add(i - gap, true);
  }
  return trace;
}

Trace Zipf(uint32_t tree, double s, uint32_t seed) {
  std::vector<double> cdf(tree);
  double sum = 0;
  for (uint32_t r = 0; r < tree; ++r) cdf[r] = sum += std::pow(r + 1.0, -s);
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, sum);
  // Ranks to files at random, so that popular files are spread over the folders.
  std::vector<uint32_t> fileOfRank(tree);
  for (uint32_t r = 0; r < tree; ++r) fileOfRank[r] = r;
  std::shuffle(fileOfRank.begin(), fileOfRank.end(), random);
  Trace trace;
  for (size_t n = 0; n < size_t{2} * tree; ++n) {
    const size_t rank = std::lower_bound(cdf.begin(), cdf.end(), uniform(random)) - cdf.begin();
    trace.Add(fileOfRank[std::min<size_t>(rank, tree - 1)], n >= tree);
  }
  return trace;
}

size_t Counted(const Trace& trace) { return std::count(trace.counted.begin(), trace.counted.end(), true); }

double PluginHitRate(uint32_t depth, const Trace& trace) {
  rtsbench::BenchPlugin plugin(depth);
  _tarn_rts_cachenode node;
  size_t hits = 0;
  for (size_t n = 0; n < trace.files.size(); ++n) {
    const std::u16string path = TreePath(trace.files[n]);
    RTS_FileRequest request = rtsbench::PathRequest(path);
    std::memset(&node, 0, sizeof(node));
    plugin.Call(kFnScanDecision, &request, &node);
    if (node.iCacheRC == kRtsStateValid) {
      hits += trace.counted[n];
      continue;
    }
    node.bCacheResult = 1;
    node.uiCountOfVirusScan = 1;
    plugin.Call(kFnRecordScanResult, &request, &node);
  }
  return static_cast<double>(hits) / static_cast<double>(Counted(trace));
}

double ModelHitRate(uint32_t depth, Insertion insertion, const Trace& trace, const std::vector<uint32_t>& hashes) {
  BucketModel model(depth, insertion);
  size_t hits = 0;
  for (size_t n = 0; n < trace.files.size(); ++n) {
    const uint32_t file = trace.files[n];
    if (model.Open(file, hashes[file]) && trace.counted[n]) ++hits;
  }
  return static_cast<double>(hits) / static_cast<double>(Counted(trace));
}

// "0.5,1,2" as numbers.
std::vector<double> ParseList(const std::string& text) {
  std::vector<double> values;
  for (size_t start = 0; start <= text.size();) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    values.push_back(std::atof(text.substr(start, comma - start).c_str()));
    start = comma + 1;
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> depths = {5, 10, 25, 50, 100, 200};
  std::vector<double> trees = {0.5, 1, 2, 4};
  double zipf = 1.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--depths") == 0) depths = ParseList(argv[i + 1]);
    if (std::strcmp(argv[i], "--trees") == 0) trees = ParseList(argv[i + 1]);
    if (std::strcmp(argv[i], "--zipf") == 0) zipf = std::atof(argv[i + 1]);
  }
  std::printf(
      "| depth | tree / capacity | files | order | hit rate (plug-in) | model, new at front | "
      "new at back | new 3/8 from back |\n|---|---|---|---|---|---|---|---|\n");
  for (double d : depths) {
    const auto depth = static_cast<uint32_t>(d);
    for (double t : trees) {
      const auto tree = static_cast<uint32_t>(std::lround(t * kBuckets * depth));
      std::vector<uint32_t> hashes(tree);
      for (uint32_t i = 0; i < tree; ++i) {
        const std::u16string path = TreePath(i);
        hashes[i] = rtsbench::KeyHash(path.c_str(), static_cast<uint32_t>(path.size()));
      }
      const Trace traces[] = {Sequential(tree), Zipf(tree, zipf, depth * 7919u + tree),
                              ReopenAfter(tree, kBuckets * depth / 4)};
      char zipfName[32];
      std::snprintf(zipfName, sizeof(zipfName), "Zipf, s = %.2g", zipf);
      const char* names[] = {"sequential", zipfName, "re-open after 1/4 capacity"};
      for (int k = 0; k < 3; ++k) {
        std::printf("| %u | %.1fx | %u | %s | %.3f | %.3f | %.3f | %.3f |\n", depth, t, tree, names[k],
                    PluginHitRate(depth, traces[k]), ModelHitRate(depth, Insertion::kFront, traces[k], hashes),
                    ModelHitRate(depth, Insertion::kBack, traces[k], hashes),
                    ModelHitRate(depth, Insertion::kThreeEighthsFromBack, traces[k], hashes));
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
