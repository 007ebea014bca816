// DeInit waits for the requests in flight, and gives up after 5000 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/pool/pool.hpp>
#include <cstring>
#include <thread>

#include "common/result_codes.h"
#include "pluggable/rts_cache_interface.h"
#include "support/file_call.h"
#include "support/log_gate.h"
#include "tarnref/log.h"

namespace {

// A clean record, then a hit whose level-2 message is held by the gate.
void StartHeldHit(IRTSCacheInterface& service, std::thread& thread, int32_t& result) {
  static const std::u16string path = u"c:\\held.exe";
  // Static, because the thread started below uses the call after this function has returned. Both
  // tests share the one object, so its node is reset before use.
  static rtstest::FileCall call(path);
  call.ResetNode();
  ASSERT_EQ(service.CallFunc(RTS_FN_SCAN_DECISION, &call.request, &call.node), rts::kOk);
  call.node.bCacheResult = 1;
  ASSERT_EQ(service.CallFunc(RTS_FN_RECORD_SCAN_RESULT, &call.request, &call.node), rts::kOk);
  // The thread fills a node of its own and leaves the shared one alone. The caller must join it
  // before reading result.
  thread = std::thread([&service, &result] {
    _tarn_rts_cachenode hit = rtstest::EmptyNode();
    result = service.CallFunc(RTS_FN_SCAN_DECISION, &call.request, &hit);
  });
}

// A started service with a hit held in flight on its thread.
class DeInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The gate holds a level-2 message, so without this level the message would not be logged and
    // the request would not stop there.
    tarnref::SetLogLevels("Plugin Realtime Cache=2");
    ASSERT_EQ(service.Init(u""), 1);
    StartHeldHit(service, held, result);
    // Waiting here makes sure the request is already in flight when a test calls DeInit; otherwise
    // DeInit could find nothing to wait for.
    gate.WaitUntilHeld();
  }
  void TearDown() override { tarnref::ClearLogLevels(); }
  tarnref::LogCapture capture;
  IRTSCacheInterface service{nullptr};
  rtstest::LogGate gate{u"hit realtime scan cache"};
  // Each test has to release the gate and join this thread before it ends, because destroying a
  // joinable std::thread terminates the process.
  std::thread held;
  int32_t result = 0;
};

// 0x32 is 50 checks, which over 5000 ms makes 100 ms a sleep. The count 0x1 is the held hit.
// DeInit returns 1 here as well, so only the log message reveals that it gave up.
TEST_F(DeInitTest, GivesUpAfterFiftySleepsAndSaysSo) {
  EXPECT_EQ(service.ProcessingItemCount(), 1);
  EXPECT_EQ(service.DeInit(), 1);
  const auto texts = capture.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Force DeInit. CheckCount = 0x32, ProcessingItemCount = 0x1"),
            texts.end());
  EXPECT_EQ(service.CallFunc(8, nullptr, nullptr), rts::kErrNotInitialized) << "new requests are refused";
  // The held request outlives the forced DeInit: once released it still returns kOk and takes
  // itself off the count.
  gate.Release();
  held.join();
  EXPECT_EQ(result, rts::kOk);
  EXPECT_EQ(service.ProcessingItemCount(), 0);
}

TEST_F(DeInitTest, WaitsForARequestThatFinishes) {
  std::thread releaser([this] {
    // 250 ms is long enough for DeInit to start waiting and far below its limit of 5000 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    gate.Release();
  });
  EXPECT_EQ(service.DeInit(), 1);
  // DeInit returned only once the request had left.
  EXPECT_EQ(service.ProcessingItemCount(), 0);
  const auto texts = capture.Texts();
  // rfind with position 0 matches only at the start of the text, so this counts messages beginning
  // with the forced-exit words, whatever numbers follow.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::u16string& t) { return t.rfind(u"Force DeInit", 0) == 0; }),
            0);
  releaser.join();
  held.join();
  EXPECT_EQ(result, rts::kOk);
}

}  // namespace
