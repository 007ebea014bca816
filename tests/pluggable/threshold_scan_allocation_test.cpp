// The scan decision in threshold mode reads the history and the thresholds on every
// request: neither may allocate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/result_codes.h"
#include "pluggable/rts_cache_interface.h"
#include "support/allocation_counter.h"
#include "support/file_call.h"

using rtstest::g_allocations;
using rtstest::g_countAllocations;

namespace {

TEST(ThresholdScanAllocation, FunctionEightAllocatesNothing) {
  IRTSCacheInterface service(nullptr);
  ASSERT_EQ(service.Init(u""), 1);
  service.CacheContextForTest().bThresholdMode = true;
  ASSERT_TRUE(service.Thresholds().AddThresholdsWithString(u"5, 0; 10, 1; 15, 2; -1, 14"));
  // Without an engine new records carry version 0.
  for (uint32_t version = 0; version < 40; ++version) service.HistoricalVersions().AddVer(version);
  // Longer than the small-string buffers of the common standard libraries, so a string copy of the
  // path would show up as an allocation.
  const std::u16string path = u"c:\\program files\\vendor\\application\\bin\\module.dll";
  rtstest::FileCall call(path);
  RTS_FileRequest& request = call.request;
  _tarn_rts_cachenode& node = call.node;
  // Creating the record happens before counting starts; only the later look-ups must be free of
  // allocations.
  ASSERT_EQ(service.CallFunc(RTS_FN_SCAN_DECISION, &request, &node), rts::kOk);
  node.bCacheResult = 1;
  // A count of 16 is past the last named threshold, 15, so the allowed difference is 14.
  node.uiCountOfVirusScan = 16;
  ASSERT_EQ(service.CallFunc(RTS_FN_RECORD_SCAN_RESULT, &request, &node), rts::kOk);

  struct Case {
    const char* name;
    uint32_t newest;  // history rebuilt to end here; capacity 15
    uint8_t scanNeeded;
  };
  // The record has version 0. With versions 0 to 14 it is 14 behind the newest, just allowed.
  // Adding 15 exceeds the capacity and pushes version 0 out of the history, so a scan is needed.
  for (const Case& c : {Case{"within the allowance", 14, 0}, Case{"out of the history", 15, 1}}) {
    service.HistoricalVersions().Clear();
    for (uint32_t version = 0; version <= c.newest; ++version) service.HistoricalVersions().AddVer(version);
    // Clears the previous answer, so the fields checked below come from this call.
    node = rtstest::EmptyNode();
    g_allocations = 0;
    // Counting covers the single call; the result is kept in a local and checked after counting
    // stops, so the test's own assertions are not counted.
    g_countAllocations = true;
    const int32_t result = service.CallFunc(RTS_FN_SCAN_DECISION, &request, &node);
    g_countAllocations = false;
    ASSERT_EQ(result, rts::kOk) << c.name;
    EXPECT_EQ(node.iCacheRC, 2u) << c.name;
    EXPECT_EQ(node.bScanNeeded, c.scanNeeded) << c.name;
    EXPECT_EQ(g_allocations, 0) << c.name;
  }
}

}  // namespace
