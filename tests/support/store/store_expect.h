// The record store's invariants (store_faults.h) as test expectations: each broken one
// is a failure of the running test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/store/store_faults.h"

namespace rtstest {

inline void ExpectStoreInvariants(RTS_CacheContext& ctx) {
  for (const std::string& fault : StoreStructureFaults(ctx)) ADD_FAILURE() << "record store: " << fault;
}

// Every record is filed under its own key's hash and found by a look-up of its key.
inline void ExpectEveryRecordFindable(RTS_CacheContext& ctx) {
  for (const std::string& fault : StoreLookupFaults(ctx, ForeignHash::kFault)) {
    ADD_FAILURE() << "record store look-up: " << fault;
  }
}

}  // namespace rtstest
