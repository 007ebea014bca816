// The scan decision runs for every file the host opens: it must not allocate.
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

TEST(ScanPathAllocation, FunctionEightAllocatesNothingOnHitOrMiss) {
  IRTSCacheInterface service(nullptr);
  ASSERT_EQ(service.Init(u""), 1);
  // The path is far longer than the text a std::u16string usually holds inside itself, so copying
  // it into one during the call would show up as an allocation.
  const std::u16string path = u"c:\\program files\\vendor\\application\\bin\\module.dll";
  rtstest::FileCall call(path);
  RTS_FileRequest& request = call.request;
  _tarn_rts_cachenode& node = call.node;

  // Counting is on only around the call itself, so that allocations by the test's own checks do
  // not enter the total.
  g_countAllocations = true;
  const int32_t miss = service.CallFunc(RTS_FN_SCAN_DECISION, &request, &node);
  g_countAllocations = false;
  ASSERT_EQ(miss, rts::kOk);
  EXPECT_EQ(g_allocations, 0) << "miss";

  // The node filled by the miss is handed on to the recording call, marked clean, so that the next
  // decision finds a record.
  node.bCacheResult = 1;
  ASSERT_EQ(service.CallFunc(RTS_FN_RECORD_SCAN_RESULT, &request, &node), rts::kOk);
  node = rtstest::EmptyNode();
  // The host's logging library sets itself up at its first use.
  ASSERT_EQ(service.CallFunc(RTS_FN_SCAN_DECISION, &request, &node), rts::kOk);
  node = rtstest::EmptyNode();
  // The counter starts again from zero, so the hit is judged alone, without the recording and the
  // warm-up call.
  g_allocations = 0;
  g_countAllocations = true;
  const int32_t hit = service.CallFunc(RTS_FN_SCAN_DECISION, &request, &node);
  g_countAllocations = false;
  ASSERT_EQ(hit, rts::kOk);
  // Confirms that the measured call really took the hit path; otherwise the count below would only
  // repeat the miss case.
  ASSERT_EQ(node.bScanNeeded, 0);
  EXPECT_EQ(g_allocations, 0) << "hit";
}

}  // namespace
