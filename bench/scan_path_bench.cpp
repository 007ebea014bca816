// Function 8 through Plugin_Interface_CallFunc against the bare work it cannot avoid:
// copy, upper-case, one-at-a-time hash and one bucket walk, on the same keys.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "integration/plugin_host.h"
#include "pluggable/key_text.h"
#include "pluggable/store/hash_table.h"

namespace {

// Real-looking paths of 40 to 200 characters, deterministic.
std::vector<std::u16string> MakePaths(size_t count, uint32_t seed) {
  static const char16_t* kParts[] = {u"Program Files", u"Windows", u"System32", u"Users", u"Public", u"Documents",
                                     u"AppData", u"Local", u"Temp", u"Vendor", u"Application", u"bin", u"lib",
                                     u"drivers", u"Microsoft.NET", u"Framework64", u"v4.0.30319", u"assembly"};
  std::vector<std::u16string> paths;
  paths.reserve(count);
  uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (size_t i = 0; i < count; ++i) {
    std::u16string path = u"c:";
    const size_t target = 40 + next() % 161;
    while (path.size() + 12 < target) {
      path += u"\\";
      path += kParts[next() % (sizeof(kParts) / sizeof(kParts[0]))];
    }
    path += u"\\f";
    for (char c : std::to_string(i)) path.push_back(static_cast<char16_t>(c));
    path += u".dll";
    if (path.size() > 259) path.resize(259);
    paths.push_back(std::move(path));
  }
  return paths;
}

// One started plug-in holding `records` records, reused by the benchmarks of that size.
struct Loaded {
  rtstest::TempFolder install;
  std::unique_ptr<rtstest::PluginHost> host;
  std::vector<std::u16string> stored;
  std::vector<std::u16string> absent;
};

Loaded& PluginWith(size_t records) {
  static std::unique_ptr<Loaded> loaded;
  static size_t loadedRecords = ~size_t{0};
  if (loadedRecords != records) {
    loaded.reset();
    loaded = std::make_unique<Loaded>();
    loaded->host = std::make_unique<rtstest::PluginHost>();
    loaded->host->Start();
    loaded->stored = MakePaths(records, 1);
    loaded->absent = MakePaths(4096, 2);
    for (auto& p : loaded->absent) p += u"x";
    for (const auto& path : loaded->stored) rtstest::ScanAndRecord(*loaded->host, path, true);
    loadedRecords = records;
  }
  return *loaded;
}

void RunScan(benchmark::State& state, bool hit) {
  Loaded& loaded = PluginWith(static_cast<size_t>(state.range(0)));
  const auto& keys = hit ? loaded.stored : loaded.absent;
  std::vector<RTS_FileRequest> requests(std::min<size_t>(keys.size(), 4096));
  for (size_t i = 0; i < requests.size(); ++i) {
    std::memset(&requests[i], 0, sizeof(RTS_FileRequest));
    const auto& key = keys[(i * 7919) % keys.size()];
    requests[i].pszFullPath = key.c_str();
    requests[i].uiFullPathLength = static_cast<uint32_t>(key.size());
  }
  auto callFunc = loaded.host->Exports().CallFunc;
  void* iface = loaded.host->Interface();
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  size_t i = static_cast<size_t>(state.thread_index()) * 997;
  for (auto _ : state) {
    RTS_FileRequest& request = requests[i++ % requests.size()];
    node.uiWriteFlags = 0;
    benchmark::DoNotOptimize(callFunc(iface, 8, &request, &node));
    benchmark::DoNotOptimize(node.bScanNeeded);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Function8Hit(benchmark::State& state) { RunScan(state, true); }
void BM_Function8Miss(benchmark::State& state) { RunScan(state, false); }

// The bare work on the same keys: copy, upper-case, hash, one walk of a bucket of a
// table filled the same way (records in pool-sized chunks). Hits walk with ht_find;
// misses with a walk that compares key length and then whole keys.
void RunLimit(benchmark::State& state, bool hit) {
  const size_t records = static_cast<size_t>(state.range(0));
  const auto keys = MakePaths(records, 1);
  auto absent = MakePaths(4096, 2);
  for (auto& p : absent) p += u"x";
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
    rts::CopyKeyText(r.szFileName, keys[i].c_str(), static_cast<uint32_t>(keys[i].size()));
    rts::UpperCaseKey(r.szFileName);
    r.uiFileNameLength = static_cast<uint32_t>(keys[i].size());
    const uint32_t bytes = RtsKeyBytes(r.uiFileNameLength);
    ht_insert(nullptr, table, &r, bytes, r.szFileName, ht_hash(r.szFileName, bytes), &chunks[i].entry);
  }
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  // The same probe keys, in the same order, as the function 8 benchmarks.
  const auto& source = hit ? keys : absent;
  std::vector<const std::u16string*> probes(std::min<size_t>(source.size(), 4096));
  for (size_t k = 0; k < probes.size(); ++k) probes[k] = &source[(k * 7919) % source.size()];
  size_t i = 0;
  for (auto _ : state) {
    const auto& key = *probes[i++ % probes.size()];
    const auto length = static_cast<uint32_t>(key.size());
    rts::CopyKeyText(node.szFileName, key.c_str(), length);
    rts::UpperCaseKey(node.szFileName);
    const uint32_t bytes = RtsKeyBytes(length);
    node.uiPathHash = ht_hash(node.szFileName, bytes);
    if (hit) {
      benchmark::DoNotOptimize(ht_find(table, bytes, node.szFileName, node.uiPathHash));
    } else {
      HashEntry* found = nullptr;
      for (HashEntry* e = table->bucketHeads[node.uiPathHash & table->mask]; e != nullptr; e = e->bucketNext) {
        if (e->keyLength == bytes && std::memcmp(e->key, node.szFileName, bytes) == 0) {
          found = e;
          break;
        }
      }
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations());
  ht_free(table);
}

void BM_Limit(benchmark::State& state) { RunLimit(state, true); }
void BM_LimitMissWalk(benchmark::State& state) { RunLimit(state, false); }

constexpr int64_t kFull = 8192 * 50;

BENCHMARK(BM_Limit)->Arg(1000)->Arg(100000)->Arg(kFull);
BENCHMARK(BM_LimitMissWalk)->Arg(1000)->Arg(100000)->Arg(kFull);
BENCHMARK(BM_Function8Hit)->Arg(1000)->Arg(100000)->Arg(kFull)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_Function8Miss)->Arg(1000)->Arg(100000)->Arg(kFull)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
