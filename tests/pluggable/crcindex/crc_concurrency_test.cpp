#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/log/wide_text_stream.h"
#include "pluggable/crcindex/crc_table_mgr.h"
#include "support/crc_keys.h"

namespace {

using crctest::Key;

// Scan threads add entries while the event thread purges and the dump reads: one
// shared connection. Run under ThreadSanitizer.
TEST(CrcTableMgrConcurrency, ThreadsShareTheConnection) {
  CCRCTableMgr mgr;
  ASSERT_TRUE(mgr.InitCRCTable());
  constexpr uint32_t kThreads = 4, kFiles = 200;
  std::atomic<bool> failed{false};
  testing::internal::CaptureStdout();  // the dumps print their rows
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t f = 0; f < kFiles; ++f) {
        const uint32_t path = t * 100000 + f;
        // Each file carries its thread's shared CRC and one of its own.
        if (!mgr.InsertCRC(Key(1000 + t).data(), path) || !mgr.InsertCRC(Key(path + 5000).data(), path)) {
          failed = true;
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      std::vector<uint32_t> paths;
      CWideTextStream out;
      if (!mgr.PurgeCRCwithCRCDiff(Key(999999).data(), paths) || !paths.empty() || !mgr.DumpCRCTable(out)) {
        failed = true;
      }
    }
  });
  for (auto& thread : threads) thread.join();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(failed);
  for (uint32_t t = 0; t < kThreads; ++t) {
    std::vector<uint32_t> paths;
    ASSERT_TRUE(mgr.PurgeCRCwithCRCDiff(Key(1000 + t).data(), paths));
    EXPECT_EQ(paths.size(), kFiles) << "thread " << t;
  }
  CWideTextStream out;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mgr.DumpCRCTable(out));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.Text(), crctest::kDumpTitle);
}

}  // namespace
