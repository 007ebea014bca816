// Recording through Plugin_Interface_CallFunc: function 9 creating records in full
// tables (each create evicts a bucket's least recently used record) and refreshing
// existing ones, and the file-copy functions 10 (look-up) and 11 (create, evicting).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_main.h"
#include "bench_paths.h"
#include "bench_plugin.h"

namespace {

using rtsbench::kFullTable;

constexpr uint32_t kFnRecordScanResult = 9, kFnFileCopyLookup = 10, kFnRecordFileCopyResult = 11;
// Indexes of created keys start here: no stored path carries such a suffix.
constexpr size_t kFirstNewIndex = 10000000;
constexpr size_t kBatch = 4096;

// A plug-in whose full-path table and file-copy table hold `records` records each.
// At full size both were filled with twice their bound, so that every bucket is at its
// limit and every further create evicts.
struct Filled {
  std::unique_ptr<rtsbench::BenchPlugin> plugin;
  std::vector<std::u16string> stored;
  std::vector<std::u16string> absent;
  size_t nextIndex = kFirstNewIndex;
  rtsbench::PathMaker maker{3};
};

// A process holds one started plug-in at a time: the one held goes before the next starts.
std::mutex g_filledMutex;
std::unique_ptr<Filled> g_filled;
size_t g_filledRecords = ~size_t{0};

Filled& PluginWith(size_t records) {
  // Every thread of a multi-threaded run asks: the first one fills.
  std::lock_guard<std::mutex> guard(g_filledMutex);
  std::unique_ptr<Filled>& filled = g_filled;
  if (g_filledRecords != records) {
    filled.reset();
    g_filledRecords = ~size_t{0};
    filled = std::make_unique<Filled>();
    filled->plugin = std::make_unique<rtsbench::BenchPlugin>();
    if (records == static_cast<size_t>(kFullTable)) {
      const auto before = rtsbench::MakePaths(records, 4);
      filled->plugin->RecordPaths(before);
      filled->plugin->RecordFileCopies(before);
    }
    filled->stored = rtsbench::MakePaths(records, 1);
    filled->absent = rtsbench::MakeAbsentPaths();
    filled->plugin->RecordPaths(filled->stored);
    filled->plugin->RecordFileCopies(filled->stored);
    g_filledRecords = records;
  }
  return *filled;
}

// Keys never seen before, with the hash and state a look-up would have left in the node.
struct NewKeys {
  std::vector<std::u16string> paths;
  std::vector<RTS_FileRequest> requests;
  std::vector<uint32_t> hashes;

  void Refill(Filled& filled, bool fileCopy) {
    paths.clear();
    requests.clear();
    hashes.clear();
    for (size_t k = 0; k < kBatch; ++k) paths.push_back(filled.maker.Make(filled.nextIndex++));
    for (const auto& path : paths) {
      requests.push_back(fileCopy ? rtsbench::FileCopyRequest(path) : rtsbench::PathRequest(path));
      const RTS_FileRequest& r = requests.back();
      hashes.push_back(fileCopy ? rtsbench::KeyHash(r.szBaseName, r.uiBaseNameLength)
                                : rtsbench::KeyHash(r.pszFullPath, r.uiFullPathLength));
    }
  }
};

// Function 9 or 11 with the outcome "clean" for keys that have no record: creates.
// Key making and hashing (the look-up's work) run with the clock stopped, once a batch.
void RunCreate(benchmark::State& state, bool fileCopy) {
  Filled& filled = PluginWith(static_cast<size_t>(state.range(0)));
  NewKeys keys;
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  const uint32_t funcID = fileCopy ? kFnRecordFileCopyResult : kFnRecordScanResult;
  size_t k = kBatch;
  int64_t failed = 0;
  for (auto _ : state) {
    if (k == kBatch) {
      state.PauseTiming();
      keys.Refill(filled, fileCopy);
      k = 0;
      state.ResumeTiming();
    }
    node.iCacheRC = kRtsStateNoRecord;
    node.uiPathHash = keys.hashes[k];
    node.bCacheResult = 1;
    node.uiCountOfVirusScan = 1;
    failed += filled.plugin->Call(funcID, &keys.requests[k], &node) != 0x20ff0000;
    ++k;
  }
  if (failed != 0) state.SkipWithError("create failed");
  state.SetItemsProcessed(state.iterations());
}

void BM_Function9Create(benchmark::State& state) { RunCreate(state, false); }
void BM_Function11Create(benchmark::State& state) { RunCreate(state, true); }

// Function 9 for a file whose record exists (a re-scan): the record is found and its
// scan count and pattern version refreshed.
void BM_Function9Refresh(benchmark::State& state) {
  Filled& filled = PluginWith(static_cast<size_t>(state.range(0)));
  std::vector<RTS_FileRequest> requests = rtsbench::ProbeRequests(filled.stored, false);
  std::vector<uint32_t> hashes;
  for (const auto& r : requests) hashes.push_back(rtsbench::KeyHash(r.pszFullPath, r.uiFullPathLength));
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % requests.size();
    node.iCacheRC = kRtsStateValid;
    node.uiPathHash = hashes[k];
    node.bCacheResult = 1;
    node.uiCountOfVirusScan = 2;
    benchmark::DoNotOptimize(filled.plugin->Call(kFnRecordScanResult, &requests[k], &node));
  }
  state.SetItemsProcessed(state.iterations());
}

void RunFileCopyLookup(benchmark::State& state, bool hit) {
  Filled& filled = PluginWith(static_cast<size_t>(state.range(0)));
  std::vector<RTS_FileRequest> requests = rtsbench::ProbeRequests(hit ? filled.stored : filled.absent, true);
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filled.plugin->Call(kFnFileCopyLookup, &requests[i++ % requests.size()], &node));
    found += node.iCacheRC == kRtsStateValid;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_rate"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_Function10Hit(benchmark::State& state) { RunFileCopyLookup(state, true); }
void BM_Function10Miss(benchmark::State& state) { RunFileCopyLookup(state, false); }

// Grouped by size, so that each size is filled once.
BENCHMARK(BM_Function9Refresh)->Arg(100000);
BENCHMARK(BM_Function10Hit)->Arg(100000);
BENCHMARK(BM_Function10Miss)->Arg(100000);
BENCHMARK(BM_Function10Hit)->Arg(kFullTable);
BENCHMARK(BM_Function10Miss)->Arg(kFullTable);
BENCHMARK(BM_Function9Create)->Arg(kFullTable);
BENCHMARK(BM_Function11Create)->Arg(kFullTable);

}  // namespace

void rtsbench::ReleaseBenchmarkState() {
  std::lock_guard<std::mutex> guard(g_filledMutex);
  g_filled.reset();
  g_filledRecords = ~size_t{0};
}
