// Scan-path requests from many threads on overlapping paths while the cache is purged.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/pool/pool.hpp>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "pluggable/rts_cache_interface.h"
#include "support/file_call.h"
#include "support/seeded_workers.h"
#include "support/store/store_expect.h"

namespace {

constexpr int kWorkers = 8;
constexpr int kOperationsPerWorker = 4000;
constexpr int kPaths = 64;  // few enough that workers collide on the same records

// The digits are plain ASCII, so each char widens directly to a char16_t. PathOf(7) gives
// c:\shared\file7.bin.
std::u16string PathOf(int i) {
  std::u16string path = u"c:\\shared\\file";
  for (char c : std::to_string(i)) path.push_back(static_cast<char16_t>(c));
  return path + u".bin";
}

TEST(ServiceConcurrency, ScanPathWhilePurging) {
  IRTSCacheInterface service(nullptr);
  // Small tables so that buckets overflow and evictions run concurrently too.
  service.CacheContextForTest().uiBucketCount = 16;
  // Both settings must be in place before Init builds the tables. 16 buckets of depth 3 make 48
  // places in a table, fewer than the 64 paths.
  service.CacheContextForTest().uiBucketDepth = 3;
  ASSERT_EQ(service.Init(u""), 1);

  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread purger([&] {
    // The purger works on the service's own context through a separate utility object, so purges
    // meet the requests below at arbitrary points.
    CRTSCacheUtil util;
    while (!stop) {
      util.PurgeCacheTable(service.CacheContextForTest());
      std::this_thread::yield();
    }
  });

  rtstest::RunSeededWorkers(kWorkers, kOperationsPerWorker, [&](uint32_t seed, int op) {
    const std::u16string path = PathOf(static_cast<int>((seed >> 8) % kPaths));
    // The first 10 characters are the folder c:\shared\, so substr(10) leaves the bare file name
    // that functions 10 and 11 need.
    rtstest::FileCall call(path, path.substr(10));
    RTS_FileRequest& request = call.request;
    _tarn_rts_cachenode& node = call.node;
    // Table, write flags and path come from different bits of the seed, so they vary
    // independently. The write time grows by 50 with each operation of a worker.
    node.bUseSecondTable = static_cast<uint8_t>((seed >> 3) & 1);
    node.uiWriteFlags = (seed >> 4) & 3;
    node.uiWriteTime = static_cast<uint32_t>(op * 50);
    int32_t result = rts::kOk;
    // The remainder of 7 weights the mix: two parts scan and record, one part removal, two parts
    // file copy and two parts ravage functions.
    switch ((seed >> 16) % 7) {
      case 0:
      case 1:
        result = service.CallFunc(8, &request, &node);
        // Two seed bits decide the outcome: three of their four values mean clean, the fourth
        // makes function 9 remove the record.
        node.bCacheResult = ((seed >> 20) & 3) != 0 ? 1 : 0;
        if (result == rts::kOk) {
          result = service.CallFunc(9, &request, &node);
          // Refreshing a record that a purge or an eviction took meanwhile fails.
          if (result == rts::kErrCreateOrWrite && node.iCacheRC == kRtsStateValid) result = rts::kOk;
        }
        break;
      case 2:
        result = service.CallFunc(5, const_cast<char16_t*>(path.c_str()), nullptr);
        if (result == rts::kOkNothingToDo || result == static_cast<int32_t>(rts::kErrRemovePath)) {
          result = rts::kOk;  // another thread may have removed it in between
        }
        break;
      case 3:
      case 4:
        result = service.CallFunc(10, &request, &node);
        node.bCacheResult = 1;
        if (result == rts::kOk) result = service.CallFunc(11, &request, &node);
        break;
      default: {
        _tarn_rts_cachenode ravage = rtstest::NodeFor(path, RTS_STATE_VALID);
        // Picks function 13, 14 or 15. The node is built afresh for the path, since these
        // functions take a node and no file request.
        result = service.CallFunc(13 + (seed >> 24) % 3, &ravage, nullptr);
      }
    }
    if (result != rts::kOk) ++failures;
  });
  // The purger is stopped only after the workers' run and joined before the checks, so the
  // invariants are read from a store at rest. The join must also come before the service it refers
  // to is destroyed.
  stop = true;
  purger.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(service.ProcessingItemCount(), 0);
  rtstest::ExpectStoreInvariants(service.CacheContextForTest());
}

}  // namespace
