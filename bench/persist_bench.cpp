// Save and load of a cache of 400,000 records (200,000 in each full-path table): the
// snapshot in memory, the whole cache file, and RC4 alone over the same number of bytes,
// which bounds what encryption can cost.
#include <benchmark/benchmark.h>

#include <boost/pool/pool.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "memory_probe.h"
#include "platform/crypto.h"
#include "pluggable/history/historical_ver_manager.h"
#include "pluggable/persist/memory_stream.h"
#include "pluggable/store/record_chunk.h"
#include "pluggable/store/rts_cache_util.h"
#include "support/store/locked_read.h"

namespace {

constexpr uint32_t kRecordsPerTable = 200000;

// A store filled once for all benchmarks of the program.
struct FilledStore {
  FilledStore() {
    folder = std::filesystem::temp_directory_path() / ("rts_persist_bench_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    util.InitCacheContext(ctx);
    ctx.strCacheFilePath = (folder / "Cache.dat").u16string();
    for (uint32_t v = 1; v <= 15; ++v) history.AddVer(1000 + v);
    for (int table = 0; table < 2; ++table) {
      for (uint32_t i = 0; i < kRecordsPerTable; ++i) {
        _tarn_rts_cachenode node;
        std::memset(&node, 0, sizeof(node));
        char narrow[96];
        const int n = std::snprintf(narrow, sizeof(narrow),
                                    "C:\\VOLUME%d\\PROGRAM FILES\\VENDOR\\PRODUCT\\FILE%07u.DLL", table, i);
        for (int c = 0; c < n; ++c) node.szFileName[c] = static_cast<char16_t>(narrow[c]);
        node.uiFileNameLength = static_cast<uint32_t>(n);
        node.uiCountOfVirusScan = i % 7;
        node.uiLastScanPatternVer = 1015;
        util.GetFullPathRecordState(ctx, &node);
        util.CreateRecord(ctx, &node, node.uiPathHash, table);
      }
    }
    imageBytes = 25 + 4 * 15 + 2 * 8 + uint64_t{568} * (ctx.Tables[0].Table()->items + ctx.Tables[1].Table()->items);
  }
  ~FilledStore() {
    util.FreeCacheTable(ctx, true);
    delete ctx.pObjectPool;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  uint64_t Records() { return uint64_t{rtstest::TableItems(ctx.Tables[0])} + rtstest::TableItems(ctx.Tables[1]); }

  std::filesystem::path folder;
  RTS_CacheContext ctx;
  CRTSCacheUtil util;
  HistoricalVerManager history;
  uint64_t imageBytes = 0;
};

// Built on the first call, which each benchmark makes before its loop, so filling is not timed.
// The peak-memory benchmarks avoid it and build their own stores.
FilledStore& Store() {
  static FilledStore store;
  return store;
}

void Report(benchmark::State& state, uint64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["records"] = static_cast<double>(Store().Records());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_SnapshotToMemory(benchmark::State& state) {
  FilledStore& s = Store();
  for (auto _ : state) {
    // A new buffer for each pass, so its allocation and release are part of the measured time.
    CMemoryOutBuf image(0xFFFFFFFFu);
    image.Reserve(s.imageBytes);
    std::ostream out(&image);
    s.util.StreamSerialize(s.ctx, out, s.history);
    benchmark::DoNotOptimize(image.Size());
  }
  Report(state, s.imageBytes);
}

void BM_SaveCacheFile(benchmark::State& state) {
  FilledStore& s = Store();
  for (auto _ : state) {
    if (s.util.Serialize(s.ctx, s.history) != 0x20ff0000) state.SkipWithError("save failed");
  }
  Report(state, s.imageBytes);
}

// A fresh store per load: giving 400,000 chunks back one by one is not what is measured.
struct EmptyStore {
  explicit EmptyStore(const std::u16string& path) {
    util.InitCacheContext(ctx);
    ctx.strCacheFilePath = path;
  }
  ~EmptyStore() {
    util.FreeCacheTable(ctx, true);
    delete ctx.pObjectPool;
  }
  uint64_t Records() { return uint64_t{rtstest::TableItems(ctx.Tables[0])} + rtstest::TableItems(ctx.Tables[1]); }
  RTS_CacheContext ctx;
  CRTSCacheUtil util;
  HistoricalVerManager history;
};

void BM_LoadCacheFile(benchmark::State& state) {
  FilledStore& s = Store();
  // Writes the file here, so the benchmark also works when it is run alone.
  if (s.util.Serialize(s.ctx, s.history) != 0x20ff0000) state.SkipWithError("save failed");
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<EmptyStore>(s.ctx.strCacheFilePath);
    state.ResumeTiming();
    if (target->util.Deserialize(target->ctx, target->history, 0, false) != 0x20ff0000)
      state.SkipWithError("load failed");
    state.PauseTiming();
    if (target->Records() != s.Records()) state.SkipWithError("records lost");
    // Destroyed while the clock is stopped. Left to the end of the scope, the teardown would fall
    // after ResumeTiming and be measured.
    target.reset();
    state.ResumeTiming();
  }
  Report(state, s.imageBytes);
}

// RC4 applies the same keystream operation in both directions, so decrypting stands for encrypting
// as well. The buffer is processed in place, and its contents do not affect the cost.
void BM_Rc4Alone(benchmark::State& state) {
  FilledStore& s = Store();
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[s.imageBytes]());
  for (auto _ : state) {
    // Provider, hash and key are made anew in each pass, so key derivation is timed along with the
    // cipher.
    platform::CryptoProvider provider;
    platform::Md5Hash hash;
    platform::Rc4Key key;
    uint32_t length = static_cast<uint32_t>(s.imageBytes);
    // The chain stops at the first failure, and each step needs the one before: provider, hash,
    // hashed data, key, cipher.
    if (!provider.Acquire().IsOk() || !hash.Create(provider).IsOk() || !hash.HashData("password", 8).IsOk() ||
        !key.DeriveFromMd5(provider, hash).IsOk() || !key.Decrypt(bytes.get(), &length, true).IsOk()) {
      state.SkipWithError("the crypto provider failed");
      break;
    }
    benchmark::DoNotOptimize(bytes[0]);
  }
  Report(state, s.imageBytes);
}

// Peak resident memory of one save and one load, beside the image size. The records
// count in: the save's peak is taken from the resident size before its store was
// filled, the load's from before it began on an empty store. "transient" is what the
// operation held beyond the store it started or ended with.
void ReportPeak(benchmark::State& state, uint64_t imageBytes, int64_t beforeKb, int64_t storeKb, int64_t peakKb,
                bool reset) {
  // Negative figures mean that no reading was available. The run is marked as failed, but the
  // counters below are still filled in.
  if (!reset || beforeKb < 0 || peakKb < 0) state.SkipWithError("no resident-memory figures on this system");
  const double image = static_cast<double>(imageBytes);
  state.counters["image_MB"] = image / 1e6;
  state.counters["store_MB"] = static_cast<double>(storeKb) * 1024 / 1e6;
  // Readings are in units of 1024 bytes. With before 10,000, store 250,000 and peak 500,000, the
  // peak is 490,000 KB or 501.76 MB. Against an image of 227.2 MB that is a ratio of about 2.21,
  // and without the store about 1.08.
  state.counters["peak_MB"] = static_cast<double>(peakKb - beforeKb) * 1024 / 1e6;
  state.counters["peak_over_image"] = static_cast<double>(peakKb - beforeKb) * 1024 / image;
  state.counters["transient_over_image"] = static_cast<double>(peakKb - beforeKb - storeKb) * 1024 / image;
}

void BM_SavePeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    const int64_t before = rtsbench::ResidentKb();
    // Local, so the reading above is taken without the records and the difference below gives the
    // store's own size.
    FilledStore s;
    const int64_t store = rtsbench::ResidentKb() - before;
    // Reset after the fill, so that a peak reached while creating records is not charged to the
    // save.
    const bool reset = rtsbench::ResetPeakResident();
    if (s.util.Serialize(s.ctx, s.history) != 0x20ff0000) state.SkipWithError("save failed");
    ReportPeak(state, s.imageBytes, before, store, rtsbench::PeakResidentKb(), reset);
  }
}

void BM_LoadPeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    // The writer stays: memory it gave back must not serve the load.
    FilledStore writer;
    if (writer.util.Serialize(writer.ctx, writer.history) != 0x20ff0000) state.SkipWithError("save failed");
    EmptyStore target(writer.ctx.strCacheFilePath);
    // Read after the writer and the empty target exist, so neither counts towards the load.
    const int64_t before = rtsbench::ResidentKb();
    const bool reset = rtsbench::ResetPeakResident();
    if (target.util.Deserialize(target.ctx, target.history, 0, false) != 0x20ff0000) state.SkipWithError("load failed");
    const int64_t peak = rtsbench::PeakResidentKb();
    // Growth that remains after the load is taken as the loaded store's size. The peak beyond it
    // is reported as transient.
    const int64_t store = rtsbench::ResidentKb() - before;
    if (target.Records() != writer.Records()) state.SkipWithError("records lost");
    ReportPeak(state, writer.imageBytes, before, store, peak, reset);
  }
}

}  // namespace

// Wall-clock time counts waiting for the disk as well as CPU work. The pass count is fixed at five
// instead of being chosen by the library.
BENCHMARK(BM_SnapshotToMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SaveCacheFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadCacheFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Rc4Alone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// Run each alone (--benchmark_filter) for a clean process: ratios.py does.
BENCHMARK(BM_SavePeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// One pass only: a second would overwrite the counters and could reuse memory freed by the first,
// which would lower its figures.
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
