/*
 * Merges the threads' nanosecond samples into one sorted list and reports ranks in it as
 * microseconds; Publish empties the buffers, so Prepare must run again before Of is next used.
 */
#include "latency_samples.h"

#include <algorithm>

namespace rtsbench {

namespace {

double PercentileUs(const std::vector<int64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  // Truncation picks the rank: with 10 samples, 0.50 gives index 5 and 0.99 gives 9, the largest.
  size_t rank = static_cast<size_t>(fraction * static_cast<double>(sorted.size()));
  if (rank >= sorted.size()) rank = sorted.size() - 1;
  return static_cast<double>(sorted[rank]) / 1000.0;
}

// The median cost of one reading of the steady clock.
double ClockCostNs() {
  std::vector<int64_t> costs(1001);
  for (auto& cost : costs) {
    const auto a = LatencySamples::Clock::now();
    const auto b = LatencySamples::Clock::now();
    cost = ElapsedNs(a, b);
  }
  // A full sort is not needed: this puts index 500 of 1001 in its sorted place.
  std::nth_element(costs.begin(), costs.begin() + costs.size() / 2, costs.end());
  return static_cast<double>(costs[costs.size() / 2]);
}

}  // namespace

void LatencySamples::Prepare(int threads, size_t perThread) {
  m_samples.assign(static_cast<size_t>(threads), {});
  // Reserving here keeps reallocations out of the timed loop while a thread adds at most perThread
  // samples.
  for (auto& samples : m_samples) samples.reserve(perThread);
}

void LatencySamples::Publish(benchmark::State& state) {
  std::vector<int64_t> all;
  for (const auto& samples : m_samples) all.insert(all.end(), samples.begin(), samples.end());
  std::sort(all.begin(), all.end());
  state.counters["p50_us"] = PercentileUs(all, 0.50);
  state.counters["p90_us"] = PercentileUs(all, 0.90);
  state.counters["p99_us"] = PercentileUs(all, 0.99);
  state.counters["p999_us"] = PercentileUs(all, 0.999);
  state.counters["max_us"] = all.empty() ? 0 : static_cast<double>(all.back()) / 1000.0;
  state.counters["samples"] = static_cast<double>(all.size());
  state.counters["clock_ns"] = ClockCostNs();
  m_samples.clear();
}

}  // namespace rtsbench
