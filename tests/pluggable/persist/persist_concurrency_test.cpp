// Saves, dumps and scans at once: the tables stay sound, saves do not interleave, and
// the file left behind is a whole snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "rtscache/rtscache.h"
#include "support/pattern_service_fixture.h"
#include "support/persist_fixture.h"
#include "support/store/locked_read.h"

namespace persisttest {
namespace {

using Request = rtstest::FileCall;

// Thread 0 with i = 27 gives C:\TA\FBB. The two letters distinguish 26 * 26 = 676 values of i,
// more than the 600 rounds, so no path repeats within or between threads.
std::u16string PathOf(int thread, int i) {
  return u"C:\\T" + std::u16string(1, static_cast<char16_t>(u'A' + thread)) + u"\\F" +
         std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
         std::u16string(1, static_cast<char16_t>(u'A' + i / 26 % 26));
}

TEST(PersistConcurrency, SavesDumpsAndScansTogether) {
  rtstest::TempFolder folder;
  const auto cacheFile = folder / "Cache.dat";
  tarnref::LogCapture quiet;
  IRTSCacheInterface service(nullptr);
  ASSERT_EQ(service.Init(cacheFile.u16string()), 1);
  std::u16string dumpFolder = folder.Path().u16string();
  ASSERT_EQ(service.CallFunc(12, &dumpFolder[0], nullptr), RTS_OK);

  constexpr int kScanners = 4;
  constexpr int kRounds = 600;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kScanners; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        Request scan(PathOf(t, i));
        scan.node.bUseSecondTable = static_cast<uint8_t>(i % 2);
        if (service.CallFunc(8, &scan.request, &scan.node) != RTS_OK) ++failures;
        scan.node.bCacheResult = i % 5 != 0;
        if (service.CallFunc(9, &scan.request, &scan.node) != RTS_OK) ++failures;
      }
    });
  }
  for (int s = 0; s < 2; ++s) {
    threads.emplace_back([&] {
      for (int i = 0; i < 15; ++i) {
        if (service.SerializeCache() != RTS_OK) ++failures;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 5; ++i) service.CallFunc(0, nullptr, nullptr);
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(TemporaryFilesBeside(folder / "Cache.dat"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "hash0"));
  rtstest::ExpectStoreInvariants(service.CacheContextForTest());

  // The last save holds the final state.
  ASSERT_EQ(service.SerializeCache(), RTS_OK);
  IRTSCacheInterface reader(nullptr);
  ASSERT_EQ(reader.Init(cacheFile.u16string()), 1);
  ASSERT_EQ(reader.DeserializeCache(false), RTS_OK);
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(rtstest::TableItems(reader.CacheContextForTest().Tables[t]),
              rtstest::TableItems(service.CacheContextForTest().Tables[t]));
  }
  rtstest::ExpectStoreInvariants(reader.CacheContextForTest());
}

}  // namespace
}  // namespace persisttest
