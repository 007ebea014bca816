#include "platform/lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"

namespace {

#if !defined(_WIN32)
// The fault the test provokes, which the analysis would rightly refuse to build.
void EnterTwice() RTS_NO_THREAD_SAFETY_ANALYSIS {
  platform::Lock lock;
  lock.Enter();
  lock.Enter();
}

// A thread that enters a lock it holds is stopped with a message, not left waiting for
// itself. (A Windows critical section lets it in: lock.h.)
TEST(PlatformLockDeathTest, EnteringAHeldLockAgainStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(EnterTwice(), "entered again by the thread that holds it");
}
#endif

// Held briefly and for long (past the spin, so that waiters sleep and are woken), by
// more threads than cores: every increment survives, and nobody is left asleep.
TEST(PlatformLock, ManyThreadsLoseNoUpdateWhetherTheySpinOrSleep) {
  for (int holdMicros : {0, 200}) {
    platform::Lock lock;
    long counter = 0;  // guarded by lock only: ThreadSanitizer sees a race if it fails
    const int threads = 8;
    const int rounds = holdMicros == 0 ? 20000 : 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
          lock.Enter();
          ++counter;
          if (holdMicros != 0) std::this_thread::sleep_for(std::chrono::microseconds(holdMicros));
          lock.Leave();
        }
      });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, static_cast<long>(threads) * rounds) << "hold " << holdMicros << " us";
  }
}

}  // namespace
