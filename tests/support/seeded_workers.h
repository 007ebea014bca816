// Threads that each run a fixed sequence of pseudo-random operations, the same on every
// run: worker w starts from its own seed, advanced by a linear congruential step before
// each operation.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

namespace rtstest {

// Calls step(seed, op) for op 0 to operations - 1 on each of `workers` threads, worker w
// starting from seed multiplier * (w + 1); returns when all are done.
template <typename Step>
void RunSeededWorkers(int workers, int operations, const Step& step, uint32_t multiplier = 2654435761u) {
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&step, operations, multiplier, w] {
      uint32_t seed = multiplier * static_cast<uint32_t>(w + 1);
      for (int op = 0; op < operations; ++op) {
        seed = seed * 1664525u + 1013904223u;
        step(seed, op);
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace rtstest
