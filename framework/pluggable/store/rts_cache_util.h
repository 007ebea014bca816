// The record store's operations (CRTSCacheUtil, declared with the plug-in's other
// exported classes in the public header). Stateless: every method works on the context
// it is given. Lock order: a table's stripe, then its list lock, then PoolLock; never
// locks of two tables at once (table_lock.h).
#pragma once

#include "pluggable/store/cache_context.h"
#include "pluggable/store/cache_node.h"
#include "rtscache/rtscache_classes.hpp"
