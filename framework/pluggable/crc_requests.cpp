// The CRC index's part of the service: start and shutdown, function 6, the CRC-difference event.
#include "pluggable/result_codes.h"
#include "pluggable/rts_cache_interface.h"

bool IRTSCacheInterface::InitCrcIndex() { return true; }

void IRTSCacheInterface::UninitCrcIndex() {}

bool IRTSCacheInterface::ResetCrcIndex() { return true; }

int32_t IRTSCacheInterface::AddCrcEntries(const _tarn_rts_cachenode* /*node*/) { return rts::kErrNotSupported; }

int32_t IRTSCacheInterface::PurgeCrcDifference(const uint8_t* /*crcKey*/) { return rts::kErrNotSupported; }
