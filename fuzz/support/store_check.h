// The record store's invariants, checked after fuzzed operations; a violation fails
// the input (see fuzz_check.h).
#pragma once

#include <vector>

#include "pluggable/store/cache_context.h"
#include "pluggable/store/cache_node.h"

namespace rtsfuzz {

// The tests' checker (tests/support/store/store_faults.h): the structure, then every
// record filed under its own key's hash is the one a look-up of its key finds (a fuzzed
// store may file a record under any hash). The first broken invariant fails the input.
void CheckStore(RTS_CacheContext& ctx);

// The records of table t, oldest first.
std::vector<_record_info_> TableRecords(RTS_CacheContext& ctx, int t);
size_t StoredRecords(RTS_CacheContext& ctx);

// Byte-equal records, padding aside.
bool SameRecord(const _record_info_& a, const _record_info_& b);

}  // namespace rtsfuzz
