// The record store's operations (CRTSCacheUtil, declared with the plug-in's other
// exported classes in the public header). Stateless: every method works on the context
// it is given. Lock order: a table's stripe, then its list lock, then PoolLock; never
// locks of two tables at once (table_lock.h).
#pragma once

#include "pluggable/store/cache_context.h"
#include "pluggable/store/cache_node.h"
#include "rtscache/rtscache_classes.hpp"

// GetFullPathRecordState for a key whose hash its caller made while copying it (the scan
// path): the same look-up and answer, with node->uiPathHash set to `hash`. The exported
// method hashes the node's key itself and then does this.
// REQUIRES: hash == ht_hash(node->szFileName, RtsKeyBytes(node->uiFileNameLength)).
unsigned int RtsFullPathRecordState(RTS_CacheContext& ctx, _tarn_rts_cachenode* node, uint32_t hash);
