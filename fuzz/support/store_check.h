// The record store's invariants, checked after fuzzed operations; a violation fails
// the input (see fuzz_check.h).
#pragma once

#include <vector>

#include "pluggable/store/cache_context.h"
#include "pluggable/store/cache_node.h"

namespace rtsfuzz {

// For every table: each entry sits in the bucket of the hash it was filed under, shares
// its chunk with its record, carries the record's key, and its chain links and counts
// agree; no hash and key twice in one bucket; a bucket's hash filter holds exactly its
// entries; the insertion list holds exactly the entries of the buckets. Keys are terminated within their buffers. The
// pool has as many chunks in use as the tables hold records. Every record filed under its own key's hash is the one a
// look-up of its key finds. Takes the table locks and the pool lock, one at a time.
void CheckStore(RTS_CacheContext& ctx);

// The records of table t, oldest first.
std::vector<_record_info_> TableRecords(RTS_CacheContext& ctx, int t);
size_t StoredRecords(RTS_CacheContext& ctx);

// Byte-equal records, padding aside.
bool SameRecord(const _record_info_& a, const _record_info_& b);

}  // namespace rtsfuzz
