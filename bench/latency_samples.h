// Per-call latencies of a multi-threaded benchmark: each thread keeps its own samples
// during the timed loop, and thread 0 merges them after the loop (the benchmark
// library's barrier at the loop's end orders the writes before the merge) and reports
// percentiles as counters in microseconds.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace rtsbench {

class LatencySamples {
 public:
  using Clock = std::chrono::steady_clock;

  // Thread 0, before the loop: room for `perThread` samples of each of `threads` threads.
  void Prepare(int threads, size_t perThread);
  // Thread `thread`'s samples; written only by that thread inside the loop.
  std::vector<int64_t>& Of(int thread) { return m_samples[static_cast<size_t>(thread)]; }
  // Thread 0, after the loop: p50, p90, p99, p99.9 and max over all threads' samples
  // (counters p50_us ... max_us), and the cost of one clock reading (clock_ns), which
  // every sample includes once.
  void Publish(benchmark::State& state);

 private:
  std::vector<std::vector<int64_t>> m_samples;
};

// The time between two clock readings, in nanoseconds.
inline int64_t ElapsedNs(LatencySamples::Clock::time_point start, LatencySamples::Clock::time_point end) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
}

}  // namespace rtsbench
