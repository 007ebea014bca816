// A record store of the test's own, as the module's start-up makes it, and the nodes its
// operations take.
#pragma once

#include <gtest/gtest.h>

#include <boost/pool/pool.hpp>
#include <string>

#include "pluggable/store/hash_table.h"
#include "pluggable/store/rts_cache_util.h"
#include "support/file_call.h"
#include "support/store/locked_read.h"
#include "support/store/store_expect.h"

namespace rtstest {

// The context initialised with the defaults; its invariants checked, then freed, after
// each test.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(util.InitCacheContext(ctx), 1); }
  void TearDown() override {
    ExpectStoreInvariants(ctx);
    util.FreeCacheTable(ctx, true);
    DeletePool(ctx);
  }

  RTS_CacheContext ctx;
  CRTSCacheUtil util;
};

// NodeFor with the hash the store files the key under, as the scan path computes it.
inline _tarn_rts_cachenode HashedNodeFor(const std::u16string& key, uint32_t state) {
  _tarn_rts_cachenode node = NodeFor(key, state);
  node.uiPathHash = ht_hash(node.szFileName, RtsKeyBytes(node.uiFileNameLength));
  return node;
}

}  // namespace rtstest
