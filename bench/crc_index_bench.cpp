// The CRC index on the service: function 6 with ten entries, and the CRC-difference
// event on an index of 100,000 rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "pluggable/request_records.h"
#include "pluggable/rts_cache_interface.h"

namespace {

constexpr uint32_t kAddCrc = RTS_FN_ADD_CRC_ENTRIES, kEvent = RTS_FN_HOST_EVENT,
                   kCrcDifference = RTS_EVENT_CRC_DIFFERENCE;
constexpr uint32_t kEntries = 10;

void FillKey(uint8_t* key, uint32_t seed) {
  for (uint32_t i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>((seed >> (i % 4 * 8)) + i * 29);
}

// Function 6 for a file: its ten entries, each shared with files of the same seed group.
int32_t AddEntries(IRTSCacheInterface& service, uint32_t pathHash, uint32_t firstSeed) {
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  node.uiPathHash = pathHash;
  node.uiNumCrcEntries = kEntries;
  for (uint32_t i = 0; i < kEntries; ++i) FillKey(node.CrcEntries[i], firstSeed + i);
  return service.CallFunc(kAddCrc, &node, nullptr);
}

int32_t CrcDifference(IRTSCacheInterface& service, uint32_t seed) {
  uint8_t key[18] = {};
  FillKey(key, seed);
  RTS_EventRecord event;
  std::memset(&event, 0, sizeof(event));
  event.uiEventID = kCrcDifference;
  event.crc.pCrcKey = key;
  return service.CallFunc(kEvent, &event, nullptr);
}

// A new file per call: ten rows added each time.
void BM_AddTenCrcEntries(benchmark::State& state) {
  IRTSCacheInterface service(nullptr);
  if (service.Init(u"") != 1) return state.SkipWithError("no CRC index (SQLite not loaded)");
  uint32_t file = 0;
  for (auto _ : state) {
    ++file;
    if (AddEntries(service, file, file * kEntries) != 0x20ff0000) return state.SkipWithError("function 6 failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}
BENCHMARK(BM_AddTenCrcEntries);

// The same file again: every row is already present.
void BM_AddTenCrcEntriesAgain(benchmark::State& state) {
  IRTSCacheInterface service(nullptr);
  if (service.Init(u"") != 1) return state.SkipWithError("no CRC index (SQLite not loaded)");
  for (auto _ : state) {
    if (AddEntries(service, 1, 0) != 0x20ff0000) return state.SkipWithError("function 6 failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}
BENCHMARK(BM_AddTenCrcEntriesAgain);

// 10,000 files of ten entries: 100,000 rows. Each entry seed is shared by
// state.range(0) files; the event for one seed removes those files' rows, which are
// added back outside the timing.
void BM_CrcPurge100kRows(benchmark::State& state) {
  const uint32_t filesPerEntry = static_cast<uint32_t>(state.range(0));
  constexpr uint32_t kFiles = 10000;
  IRTSCacheInterface service(nullptr);
  if (service.Init(u"") != 1) return state.SkipWithError("no CRC index (SQLite not loaded)");
  service.SetRunningFlag(true);
  // File f carries seeds (f / filesPerEntry) * 10 + 0..9: files of a group share all ten.
  for (uint32_t f = 0; f < kFiles; ++f) AddEntries(service, f + 1, (f / filesPerEntry) * kEntries + 1000000);
  const uint32_t group = kFiles / filesPerEntry / 2;
  for (auto _ : state) {
    if (CrcDifference(service, group * kEntries + 1000000) != 0x20ff0000) {
      return state.SkipWithError("event failed");
    }
    state.PauseTiming();
    for (uint32_t f = group * filesPerEntry; f < (group + 1) * filesPerEntry; ++f) {
      AddEntries(service, f + 1, group * kEntries + 1000000);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CrcPurge100kRows)->Arg(1)->Arg(10)->Arg(100);

// An entry that no file carries, on the same 100,000 rows.
void BM_CrcPurge100kRowsMiss(benchmark::State& state) {
  IRTSCacheInterface service(nullptr);
  if (service.Init(u"") != 1) return state.SkipWithError("no CRC index (SQLite not loaded)");
  service.SetRunningFlag(true);
  for (uint32_t f = 0; f < 10000; ++f) AddEntries(service, f + 1, f * kEntries + 1000000);
  for (auto _ : state) {
    if (CrcDifference(service, 7) != 0x20ff0000) return state.SkipWithError("event failed");
  }
}
BENCHMARK(BM_CrcPurge100kRowsMiss);

// A host's restart with a full cache (8192 buckets of 50): every file's entry handed
// back with function 6 before the first request. One entry per file, as files up to
// one segment have; each iteration fills a fresh index.
void BM_CrcReplayFullCache(benchmark::State& state) {
  constexpr uint32_t kFiles = 8192 * 50;
  for (auto _ : state) {
    state.PauseTiming();
    auto service = std::make_unique<IRTSCacheInterface>(nullptr);
    if (service->Init(u"") != 1) return state.SkipWithError("no CRC index (SQLite not loaded)");
    _tarn_rts_cachenode node;
    std::memset(&node, 0, sizeof(node));
    node.uiNumCrcEntries = 1;
    state.ResumeTiming();
    for (uint32_t f = 0; f < kFiles; ++f) {
      node.uiPathHash = f * 2654435761u;
      FillKey(node.CrcEntries[0], f);
      if (service->CallFunc(kAddCrc, &node, nullptr) != 0x20ff0000) return state.SkipWithError("function 6 failed");
    }
    state.PauseTiming();
    service.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
}
BENCHMARK(BM_CrcReplayFullCache)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
