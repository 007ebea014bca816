// The scan decision runs for every file the host opens: it must not allocate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/result_codes.h"
#include "pluggable/rts_cache_interface.h"
#include "support/allocation_counter.h"

using rtstest::g_allocations;
using rtstest::g_countAllocations;

namespace {

TEST(ScanPathAllocation, FunctionEightAllocatesNothingOnHitOrMiss) {
  IRTSCacheInterface service(nullptr);
  ASSERT_EQ(service.Init(u""), 1);
  const std::u16string path = u"c:\\program files\\vendor\\application\\bin\\module.dll";
  RTS_FileRequest request;
  std::memset(&request, 0, sizeof(request));
  request.pszFullPath = path.c_str();
  request.uiFullPathLength = static_cast<uint32_t>(path.size());
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));

  g_countAllocations = true;
  const int32_t miss = service.CallFunc(8, &request, &node);
  g_countAllocations = false;
  ASSERT_EQ(miss, rts::kOk);
  EXPECT_EQ(g_allocations, 0) << "miss";

  node.bCacheResult = 1;
  ASSERT_EQ(service.CallFunc(9, &request, &node), rts::kOk);
  std::memset(&node, 0, sizeof(node));
  // The host's logging library sets itself up at its first use.
  ASSERT_EQ(service.CallFunc(8, &request, &node), rts::kOk);
  std::memset(&node, 0, sizeof(node));
  g_allocations = 0;
  g_countAllocations = true;
  const int32_t hit = service.CallFunc(8, &request, &node);
  g_countAllocations = false;
  ASSERT_EQ(hit, rts::kOk);
  ASSERT_EQ(node.bScanNeeded, 0);
  EXPECT_EQ(g_allocations, 0) << "hit";
}

}  // namespace
