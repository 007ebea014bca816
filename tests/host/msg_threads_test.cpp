// The message library under many threads: shared messages, one container filled from
// all threads, and handles destroyed by one thread while another still uses a copy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "tarn/tarn_msg.h"
#include "tarnref/message_stats.h"
#include "tarnref/results.h"

namespace {

// Runs the message library from several threads at once, first with well-behaved callers and then
// with one that breaks the rules. In the first test the threads share one message and fill one
// container, and after the join the container must hold each thread's items and the live counts
// must return to their baseline. In the second, one thread destroys handles while another uses
// copies of them, so either outcome of a call is allowed but no third one. The worker threads only
// count what went wrong in atomics; the main thread does the checking after the join.
constexpr int kThreads = 8;
constexpr int kRounds = 400;
constexpr uint32_t kItemName = 0x70005;

TEST(MessageThreads, CreateShareAndDestroyFromManyThreads) {
  const size_t messages = tarnref::LiveMessages();
  const size_t handles = tarnref::LiveMessageHandles();
  TARN_DataHandle master{};
  TARN_DataHandle container{};
  ASSERT_EQ(TARN_Msg_CreateDataHandle(1, &master), tarnref::kOk);
  ASSERT_EQ(TARN_Msg_CreateDataHandle(2, &container), tarnref::kOk);
  ASSERT_EQ(TARN_Msg_PutInt32(master, 1, 1234), tarnref::kOk);

  // An ASSERT inside a thread would leave only the lambda and not the test, so failures are
  // counted here and checked after the join.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the thread
    // runs.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        TARN_DataHandle mine{};
        int32_t value = 0;
        if (TARN_Msg_ShareDataHandle(master, &mine) != tarnref::kOk ||
            TARN_Msg_GetInt32At(mine, 1, 0, &value) != tarnref::kOk || value != 1234 ||
            TARN_Msg_DestroyDataHandle(&mine) != tarnref::kOk)
          ++failures;

        TARN_DataHandle item{};
        TARN_DataHandle second{};
        // The value is unique across threads: thread 2 in round 5 stores 2 * 400 + 5 = 805. The
        // item is put through its second handle, and both handles are then destroyed, so the
        // container's reference alone keeps it alive.
        if (TARN_Msg_CreateDataHandle(kItemName, &item) != tarnref::kOk ||
            TARN_Msg_PutInt32(item, 1, t * kRounds + round) != tarnref::kOk ||
            TARN_Msg_ShareDataHandle(item, &second) != tarnref::kOk ||
            TARN_Msg_PutData(container, second) != tarnref::kOk || TARN_Msg_DestroyDataHandle(&item) != tarnref::kOk ||
            TARN_Msg_DestroyDataHandle(&second) != tarnref::kOk)
          ++failures;

        TARN_DataHandle fetched{};
        // Index 0 is sure to exist, since this thread has put an item of its own just before.
        if (TARN_Msg_GetDataAt(container, kItemName, 0, &fetched) != tarnref::kOk ||
            TARN_Msg_DestroyDataHandle(&fetched) != tarnref::kOk)
          ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  uint32_t count = 0;
  ASSERT_EQ(TARN_Msg_GetSizeOf(container, kItemName, &count), tarnref::kOk);
  ASSERT_EQ(count, static_cast<uint32_t>(kThreads * kRounds));
  // The threads' items interleave in no fixed order, so the values are ticked off instead of
  // compared in sequence. With exactly 3200 items and all 3200 values seen, none is lost or stored
  // twice.
  std::vector<bool> seen(kThreads * kRounds, false);
  for (uint32_t i = 0; i < count; ++i) {
    TARN_DataHandle item{};
    ASSERT_EQ(TARN_Msg_GetDataAt(container, kItemName, i, &item), tarnref::kOk);
    int32_t value = -1;
    ASSERT_EQ(TARN_Msg_GetInt32At(item, 1, 0, &value), tarnref::kOk);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, kThreads * kRounds);
    seen[static_cast<size_t>(value)] = true;
    TARN_Msg_DestroyDataHandle(&item);
  }
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << i;

  TARN_Msg_DestroyDataHandle(&master);
  // The container takes its 3200 items with it, which the baselines below confirm.
  TARN_Msg_DestroyDataHandle(&container);
  EXPECT_EQ(tarnref::LiveMessages(), messages);
  EXPECT_EQ(tarnref::LiveMessageHandles(), handles);
}

// A misbehaving caller: one thread keeps destroying handles whose copies another
// thread uses. Every use must either work or report a bad handle.
TEST(MessageThreads, UsingACopyWhileItIsDestroyedIsSafe) {
  std::atomic<uint64_t> published{0};
  std::atomic<uint32_t> kind{0};
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::atomic<int> hits{0};

  std::thread user([&] {
    while (!done.load()) {
      // The two parts are loaded separately, so the copy can mix the kind of one round with the
      // reference of another. Before the first round it is all zeros. Both cases may be answered
      // with kErrBadHandle.
      const TARN_DataHandle copy{kind.load(), published.load()};
      uint32_t name = 0;
      const int32_t result = TARN_Msg_GetNameID(copy, &name);
      if (result == tarnref::kOk) {
        // The other thread creates its messages under name 5, so another name would mean that the
        // handle led to the wrong data.
        if (name != 5) ++unexpected;
        ++hits;
      } else if (result != tarnref::kErrBadHandle) {
        ++unexpected;
      }
      TARN_DataHandle shared{};
      // A successful share owns a reference of its own, which must be given back even if the
      // original handle is gone by now.
      if (TARN_Msg_ShareDataHandle(copy, &shared) == tarnref::kOk) TARN_Msg_DestroyDataHandle(&shared);
    }
  });
  for (int round = 0; round < 20000; ++round) {
    TARN_DataHandle h{};
    ASSERT_EQ(TARN_Msg_CreateDataHandle(5, &h), tarnref::kOk);
    kind.store(h.uiKind);
    // Published before the destroy, so the other thread can catch the handle alive, dying or dead.
    published.store(h.ullRef);
    ASSERT_EQ(TARN_Msg_DestroyDataHandle(&h), tarnref::kOk);
  }
  // Has to come before the join, because the user thread loops until it sees this flag.
  done.store(true);
  user.join();
  EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
