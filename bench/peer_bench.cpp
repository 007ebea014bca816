// The peers on the same keys, probes and sizes as the function 8 benchmarks: copy,
// upper-case, look-up and recency update of a hit, from 1 to 8 threads, and the latency
// of single calls at 8 threads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_paths.h"
#include "latency_samples.h"
#include "peer_lru_map.h"
#include "peer_tbb_map.h"
#include "pluggable/key_text.h"

namespace {

using rtsbench::kFullTable;

// One peer filled with `records` stored keys, reused by the benchmarks of that size.
template <typename Peer>
struct FilledPeer {
  // PeerWith hands out references into this struct, so the peer and both key lists stay valid only
  // until another size is asked for.
  std::unique_ptr<Peer> peer;
  std::vector<std::u16string> stored;
  std::vector<std::u16string> absent;
};

std::unique_ptr<rtsbench::PeerLruMap> MakePeer(rtsbench::PeerLruMap*, size_t records) {
  return std::make_unique<rtsbench::PeerLruMap>(records);
}
// The unused pointer only picks the overload by type. This peer takes no capacity, and its Insert
// evicts nothing.
std::unique_ptr<rtsbench::PeerTbbMap> MakePeer(rtsbench::PeerTbbMap*, size_t) {
  return std::make_unique<rtsbench::PeerTbbMap>();
}

template <typename Peer>
FilledPeer<Peer>& PeerWith(size_t records) {
  // Every thread of a multi-threaded run asks: the first one fills.
  static std::mutex mutex;
  // Held through the whole fill, so threads arriving meanwhile wait and then find the size already
  // in place. The benchmark loops themselves run without it.
  std::lock_guard<std::mutex> guard(mutex);
  static std::unique_ptr<FilledPeer<Peer>> filled;
  // No requested size equals this all-ones value, so the first call fills.
  static size_t filledRecords = ~size_t{0};
  if (filledRecords != records) {
    // Frees the old peer before the next one is built, so two sizes do not occupy memory together.
    filled.reset();
    filled = std::make_unique<FilledPeer<Peer>>();
    filled->peer = MakePeer(static_cast<Peer*>(nullptr), records);
    filled->stored = rtsbench::MakePaths(records, 1);
    filled->absent = rtsbench::MakeAbsentPaths();
    _tarn_rts_cachenode node;
    for (const auto& path : filled->stored) {
      std::memset(&node, 0, sizeof(node));
      const auto length = static_cast<uint32_t>(path.size());
      // The peers' Insert takes the key as it stands, while Lookup upper-cases its query. A key
      // stored without this step would be missed if it held lower-case letters.
      rts::CopyUpperKeyText(node.szFileName, path.c_str(), length);
      node.uiFileNameLength = length;
      node.uiCountOfVirusScan = 1;
      filled->peer->Insert(node);
    }
    filledRecords = records;
  }
  return *filled;
}

// Setup sits before the loop, whose start is a barrier for all threads, so neither filling nor
// probe ordering is timed.
template <typename Peer>
void RunPeer(benchmark::State& state, bool hit) {
  FilledPeer<Peer>& filled = PeerWith<Peer>(static_cast<size_t>(state.range(0)));
  const auto probes = rtsbench::ProbeOrder(hit ? filled.stored : filled.absent);
  Peer& peer = *filled.peer;
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  // Spreads the threads over the probe list: thread 0 starts at 0, thread 3 at 2991. The modulo
  // below wraps starts that lie past the end of a short list.
  size_t i = static_cast<size_t>(state.thread_index()) * 997;
  int64_t found = 0;
  for (auto _ : state) {
    const std::u16string& key = *probes[i++ % probes.size()];
    found += peer.Lookup(key.c_str(), static_cast<uint32_t>(key.size()), &node);
  }
  state.SetItemsProcessed(state.iterations());
  // Counters are summed over the threads and kAvgThreads divides by their number: eight threads
  // with a rate of 1.0 each sum to 8 and report 1.0.
  state.counters["hit_rate"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kAvgThreads);
}

template <typename Peer>
void RunPeerLatency(benchmark::State& state) {
  // Shared by the threads of a run, each of which appends only to the entry for its own index.
  static rtsbench::LatencySamples samples;
  FilledPeer<Peer>& filled = PeerWith<Peer>(static_cast<size_t>(state.range(0)));
  const auto probes = rtsbench::ProbeOrder(filled.stored);
  Peer& peer = *filled.peer;
  // Must come before the loop: its starting barrier keeps the other threads from appending until
  // thread 0 has prepared the samples.
  if (state.thread_index() == 0) samples.Prepare(state.threads(), static_cast<size_t>(state.max_iterations));
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  size_t i = static_cast<size_t>(state.thread_index()) * 997;
  for (auto _ : state) {
    const std::u16string& key = *probes[i++ % probes.size()];
    const auto start = rtsbench::LatencySamples::Clock::now();
    // Only the look-up lies between the two clock reads. Storing the sample comes after the
    // second, so it adds to the loop's total time but not to the sample.
    benchmark::DoNotOptimize(peer.Lookup(key.c_str(), static_cast<uint32_t>(key.size()), &node));
    const auto end = rtsbench::LatencySamples::Clock::now();
    samples.Of(state.thread_index()).push_back(rtsbench::ElapsedNs(start, end));
  }
  state.SetItemsProcessed(state.iterations());
  // The end of the loop is a barrier too, so the other threads have taken their last sample by
  // now.
  if (state.thread_index() == 0) samples.Publish(state);
}

// A new key at a full peer: the look-up misses, the insert drops the least recently used
// record. The keys cycle through twice the capacity, as the plug-in's row does.
void BM_PeerAbslLruInsert(benchmark::State& state) {
  // Twice the capacity makes a returning key miss. With room for 4 and 8 keys in turn, key 0 comes
  // back when the peer holds keys 4 to 7.
  static const std::vector<std::u16string> keys = rtsbench::MakePaths(2 * kFullTable, 7);
  rtsbench::PeerLruMap& peer = *PeerWith<rtsbench::PeerLruMap>(kFullTable).peer;
  _tarn_rts_cachenode node;
  // Unsynchronised, which fits the single-threaded registration below.
  static size_t i = 0;  // on from the run before: its keys are still in the peer
  int64_t hits = 0;
  for (auto _ : state) {
    const std::u16string& key = keys[i++ % keys.size()];
    // Insert copies the whole name array, so without clearing, the tail of a longer earlier path
    // would go into the record.
    std::memset(&node, 0, sizeof(node));
    const auto length = static_cast<uint32_t>(key.size());
    // A miss still leaves the upper-cased key in the node, and Insert below uses it as is.
    hits += peer.Lookup(key.c_str(), length, &node);
    node.uiFileNameLength = length;
    node.uiCountOfVirusScan = 1;
    benchmark::DoNotOptimize(peer.Insert(node));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_PeerAbslLruHit(benchmark::State& state) { RunPeer<rtsbench::PeerLruMap>(state, true); }
void BM_PeerAbslLruMiss(benchmark::State& state) { RunPeer<rtsbench::PeerLruMap>(state, false); }
void BM_PeerAbslLruHitLatency(benchmark::State& state) { RunPeerLatency<rtsbench::PeerLruMap>(state); }
void BM_PeerTbbHit(benchmark::State& state) { RunPeer<rtsbench::PeerTbbMap>(state, true); }
void BM_PeerTbbMiss(benchmark::State& state) { RunPeer<rtsbench::PeerTbbMap>(state, false); }
void BM_PeerTbbHitLatency(benchmark::State& state) { RunPeerLatency<rtsbench::PeerTbbMap>(state); }

// Registration order matters: the insert benchmark replaces records in the full-size peer, so it
// comes after the hit and miss runs that share that peer. The latency run then asks for another
// size and gets a fresh fill.
BENCHMARK(BM_PeerAbslLruHit)->Arg(1000)->Arg(100000)->Arg(kFullTable)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_PeerAbslLruMiss)->Arg(1000)->Arg(100000)->Arg(kFullTable)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_PeerAbslLruInsert)->UseRealTime();
// The fixed count gives each thread 200,000 samples, the number Prepare is told to expect.
BENCHMARK(BM_PeerAbslLruHitLatency)->Arg(100000)->Threads(1)->Threads(8)->Iterations(200000)->UseRealTime();
BENCHMARK(BM_PeerTbbHit)->Arg(1000)->Arg(100000)->Arg(kFullTable)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_PeerTbbMiss)->Arg(1000)->Arg(100000)->Arg(kFullTable)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_PeerTbbHitLatency)->Arg(100000)->Threads(1)->Threads(8)->Iterations(200000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
