// Function 8 through Plugin_Interface_CallFunc against the bare work it cannot avoid:
// copy, upper-case, one-at-a-time hash and one bucket walk, on the same keys; and the
// latency of single calls while 1 to 32 threads ask at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench_main.h"
#include "bench_paths.h"
#include "bench_plugin.h"
#include "latency_samples.h"
#include "pluggable/key_text.h"
#include "pluggable/store/hash_table.h"

namespace {

using rtsbench::kFullTable;

constexpr uint32_t kFnScanDecision = RTS_FN_SCAN_DECISION;
constexpr uint32_t kFnRecordScanResult = RTS_FN_RECORD_SCAN_RESULT;

// One started plug-in holding `records` records, reused by the benchmarks of that size
// that only look up; the new-key benchmark, which changes the tables, has one of its own.
struct Loaded {
  size_t records = 0;
  bool forNewKeys = false;
  std::unique_ptr<rtsbench::BenchPlugin> plugin;
  std::vector<RTS_FileRequest> hits;
  std::vector<RTS_FileRequest> misses;
  std::vector<std::u16string> stored;
  std::vector<std::u16string> absent;
  size_t nextNewKey = 0;  // on from the run before: its keys are still in the tables
};

// A process holds one started plug-in at a time: the one held goes before the next starts.
std::mutex g_loadedMutex;
std::unique_ptr<Loaded> g_loaded;

Loaded& PluginWith(size_t records, bool forNewKeys = false) {
  // Every thread of a multi-threaded run asks: the first one fills.
  std::lock_guard<std::mutex> guard(g_loadedMutex);
  if (g_loaded == nullptr || g_loaded->records != records || g_loaded->forNewKeys != forNewKeys) {
    g_loaded.reset();
    auto loaded = std::make_unique<Loaded>();
    loaded->records = records;
    loaded->forNewKeys = forNewKeys;
    loaded->plugin = std::make_unique<rtsbench::BenchPlugin>();
    loaded->stored = rtsbench::MakePaths(records, 1);
    loaded->absent = rtsbench::MakeAbsentPaths();
    loaded->plugin->RecordPaths(loaded->stored);
    loaded->hits = rtsbench::ProbeRequests(loaded->stored, false);
    loaded->misses = rtsbench::ProbeRequests(loaded->absent, false);
    g_loaded = std::move(loaded);
  }
  return *g_loaded;
}

// Every thread walks the same probe keys in the same order, each from its own start; with
// ownOrder each walks them in an order of its own instead, as scanners of different files
// do (threads at one point of a shared order follow one another from stripe to stripe).
void RunScan(benchmark::State& state, bool hit, bool ownOrder = false) {
  Loaded& loaded = PluginWith(static_cast<size_t>(state.range(0)));
  std::vector<RTS_FileRequest> requests = hit ? loaded.hits : loaded.misses;
  if (ownOrder) {
    std::mt19937 shuffle(static_cast<uint32_t>(state.thread_index()) + 1);
    std::shuffle(requests.begin(), requests.end(), shuffle);
  }
  rtsbench::BenchPlugin& plugin = *loaded.plugin;
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  size_t i = static_cast<size_t>(state.thread_index()) * 997;
  int64_t found = 0;
  static rtsbench::BenchPlugin::StripeCounts before;
  if (state.thread_index() == 0) before = plugin.FullPathStripeCounts();
  for (auto _ : state) {
    RTS_FileRequest& request = requests[i++ % requests.size()];
    node.uiWriteFlags = 0;
    benchmark::DoNotOptimize(plugin.Call(kFnScanDecision, &request, &node));
    found += node.iCacheRC == kRtsStateValid;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    // Counted by the plug-in when built with RTS_COUNT_LOCK_WAITS (the linux-bench preset):
    // stripe acquisitions that found the stripe held, per thousand calls and per thousand
    // acquisitions, over the threads' runs (from the first thread's start to its end).
    const rtsbench::BenchPlugin::StripeCounts after = plugin.FullPathStripeCounts();
    if (after.takes > before.takes) {
      const double waits = static_cast<double>(after.waits - before.waits);
      state.counters["waits_per_1000_calls"] =
          1000.0 * waits / static_cast<double>(state.iterations() * static_cast<uint64_t>(state.threads()));
      state.counters["waits_per_1000_takes"] = 1000.0 * waits / static_cast<double>(after.takes - before.takes);
    }
  }
  // At full tables some stored keys were evicted while filling: their probes miss.
  state.counters["hit_rate"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kAvgThreads);
}

void BM_Function8Hit(benchmark::State& state) { RunScan(state, true); }
void BM_Function8Miss(benchmark::State& state) { RunScan(state, false); }
void BM_Function8HitOwnOrder(benchmark::State& state) { RunScan(state, true, true); }

// Single calls timed one by one, every thread with its own samples.
void BM_Function8HitLatency(benchmark::State& state) {
  static rtsbench::LatencySamples samples;
  Loaded& loaded = PluginWith(static_cast<size_t>(state.range(0)));
  std::vector<RTS_FileRequest> requests = loaded.hits;
  rtsbench::BenchPlugin& plugin = *loaded.plugin;
  if (state.thread_index() == 0) samples.Prepare(state.threads(), static_cast<size_t>(state.max_iterations));
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  size_t i = static_cast<size_t>(state.thread_index()) * 997;
  for (auto _ : state) {
    RTS_FileRequest& request = requests[i++ % requests.size()];
    const auto start = rtsbench::LatencySamples::Clock::now();
    benchmark::DoNotOptimize(plugin.Call(kFnScanDecision, &request, &node));
    const auto end = rtsbench::LatencySamples::Clock::now();
    samples.Of(state.thread_index()).push_back(rtsbench::ElapsedNs(start, end));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) samples.Publish(state);
}

// The bare work on the same keys: copy, upper-case, hash, one walk of a bucket of a
// table filled the same way (records in pool-sized chunks). Hits walk with ht_find;
// misses with a walk that compares key length and then whole keys.
void RunLimit(benchmark::State& state, bool hit) {
  const size_t records = static_cast<size_t>(state.range(0));
  const auto keys = rtsbench::MakePaths(records, 1);
  const auto absent = rtsbench::MakeAbsentPaths();
  struct Chunk {
    HashEntry entry;
    _record_info_ record;
    char pad[640 - sizeof(HashEntry) - sizeof(_record_info_)];
  };
  std::vector<Chunk> chunks(records);
  HashTable* table = ht_create(8192);
  ht_set_bounded_buckets(table, 50, [](void*, void*) {});
  table->lookupMode = kHtLookupMoveToFront;
  for (size_t i = 0; i < records; ++i) {
    _record_info_& r = chunks[i].record;
    std::memset(&r, 0, sizeof(r));
    rts::CopyUpperKeyText(r.szFileName, keys[i].c_str(), static_cast<uint32_t>(keys[i].size()));
    r.uiFileNameLength = static_cast<uint32_t>(keys[i].size());
    const uint32_t bytes = RtsKeyBytes(r.uiFileNameLength);
    ht_insert(nullptr, table, &r, bytes, r.szFileName, ht_hash(r.szFileName, bytes), &chunks[i].entry);
  }
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  // The same probe keys, in the same order, as the function 8 benchmarks.
  const auto probes = rtsbench::ProbeOrder(hit ? keys : absent);
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const auto& key = *probes[i++ % probes.size()];
    const auto length = static_cast<uint32_t>(key.size());
    rts::CopyUpperKeyText(node.szFileName, key.c_str(), length);
    const uint32_t bytes = RtsKeyBytes(length);
    node.uiPathHash = ht_hash(node.szFileName, bytes);
    if (hit) {
      HashEntry* entry = ht_find(table, bytes, node.szFileName, node.uiPathHash);
      benchmark::DoNotOptimize(entry);
      found += entry != nullptr;
    } else {
      HashEntry* entry = nullptr;
      for (HtBucketWalk w = ht_bucket_walk(table, node.uiPathHash & table->mask); w.entry != nullptr;
           ht_bucket_step(&w)) {
        if (w.entry->keyLength == bytes && std::memcmp(w.entry->key, node.szFileName, bytes) == 0) {
          entry = w.entry;
          break;
        }
      }
      benchmark::DoNotOptimize(entry);
      found += entry != nullptr;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_rate"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  ht_free(table);
}

void BM_Limit(benchmark::State& state) { RunLimit(state, true); }
void BM_LimitMissWalk(benchmark::State& state) { RunLimit(state, false); }

// What a miss cannot avoid whatever the table: the copy, the upper-casing and the hash
// of the key, on the miss probes.
void BM_KeyCopyHash(benchmark::State& state) {
  const auto absent = rtsbench::MakeAbsentPaths();
  const auto probes = rtsbench::ProbeOrder(absent);
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  size_t i = 0;
  for (auto _ : state) {
    const auto& key = *probes[i++ % probes.size()];
    const auto length = static_cast<uint32_t>(key.size());
    rts::CopyUpperKeyText(node.szFileName, key.c_str(), length);
    node.uiPathHash = ht_hash(node.szFileName, RtsKeyBytes(length));
    benchmark::DoNotOptimize(node.uiPathHash);
  }
  state.SetItemsProcessed(state.iterations());
}

// A new key at full tables: function 8 misses, function 9 records it clean (evicting the
// least recently used record of its bucket). The keys cycle through twice the tables'
// capacity, so a key is always evicted again before it comes back.
void BM_Function8MissThen9(benchmark::State& state) {
  static const std::vector<std::u16string> keys = rtsbench::MakePaths(2 * kFullTable, 7);
  Loaded& loaded = PluginWith(kFullTable, true);
  rtsbench::BenchPlugin& plugin = *loaded.plugin;
  _tarn_rts_cachenode node;
  size_t& i = loaded.nextNewKey;
  int64_t hits = 0;
  for (auto _ : state) {
    RTS_FileRequest request = rtsbench::PathRequest(keys[i++ % keys.size()]);
    std::memset(&node, 0, sizeof(node));
    plugin.Call(kFnScanDecision, &request, &node);
    hits += node.iCacheRC == kRtsStateValid;
    node.bCacheResult = 1;
    node.uiCountOfVirusScan = 1;
    benchmark::DoNotOptimize(plugin.Call(kFnRecordScanResult, &request, &node));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Limit)->Arg(1000)->Arg(100000)->Arg(kFullTable);
BENCHMARK(BM_LimitMissWalk)->Arg(1000)->Arg(100000)->Arg(kFullTable);
BENCHMARK(BM_KeyCopyHash);
BENCHMARK(BM_Function8MissThen9)->UseRealTime();
BENCHMARK(BM_Function8Hit)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(kFullTable)
    ->ThreadRange(1, 8)
    ->Threads(16)
    ->Threads(32)
    ->UseRealTime();
BENCHMARK(BM_Function8HitOwnOrder)->Arg(100000)->Arg(kFullTable)->ThreadRange(1, 8)->Threads(32)->UseRealTime();
BENCHMARK(BM_Function8Miss)->Arg(1000)->Arg(100000)->Arg(kFullTable)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_Function8HitLatency)
    ->Arg(100000)
    ->Arg(kFullTable)
    ->Threads(1)
    ->Threads(8)
    ->Threads(16)
    ->Threads(32)
    ->Iterations(200000)
    ->UseRealTime();

}  // namespace

void rtsbench::ReleaseBenchmarkState() {
  std::lock_guard<std::mutex> guard(g_loadedMutex);
  g_loaded.reset();
}
