// Purge policy for the purge and pattern-update events.
#include "pluggable/rts_cache_interface.h"

void IRTSCacheInterface::EmptyCacheData() { m_cacheUtil.PurgeCacheTable(m_cacheContext); }

bool IRTSCacheInterface::IsPurgeCacheNeeded() { return true; }

void IRTSCacheInterface::RecordPatternVersion() {}
