// The record store's invariants, checked after concurrent, heavy or fuzzed operations.
// One checker for the tests (store_expect.h turns each fault into a failure) and the
// fuzz targets (a fault fails the input); it needs no test framework.
#pragma once

#include <string>
#include <vector>

#include "pluggable/store/cache_context.h"

namespace rtstest {

// For every table: each entry sits in the bucket of the hash it was filed under, shares
// its chunk with its record, carries the record's key and hash, and its chain links and
// counts agree; no hash and key twice in one bucket; a bucket's hash filter holds
// exactly its entries; the insertion list, linked both ways, holds exactly the entries
// of the buckets. Keys are terminated within their buffers. The pool has as many chunks
// in use as the tables hold records. Takes the table locks and the pool lock, one at a
// time. Returns one line a broken invariant; none when the store is sound.
std::vector<std::string> StoreStructureFaults(RTS_CacheContext& ctx);

// Whether a record filed under a hash other than its key's is a fault (a store the
// product filled) or passed over (a store read from fuzzed bytes, which may carry any
// hash): such a record is one a look-up cannot reach.
enum class ForeignHash { kFault, kPassedOver };

// Every record (filed under its own key's hash) is the one a look-up of its key finds in
// its table, so none is held that the cache can no longer answer for. Look-ups count and
// reorder; the entries are collected first. Takes the table locks, one at a time.
std::vector<std::string> StoreLookupFaults(RTS_CacheContext& ctx, ForeignHash foreign);

}  // namespace rtstest
