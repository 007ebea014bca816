// The cache file and the diagnostic dump as the service offers them.
#include "pluggable/result_codes.h"
#include "pluggable/rts_cache_interface.h"

int32_t IRTSCacheInterface::DumpRequest() { return rts::kErrNotSupported; }

int32_t IRTSCacheInterface::SerializeCache() { return rts::kErrNotSupported; }

int32_t IRTSCacheInterface::DeserializeCache(bool /*force*/) { return rts::kErrNotSupported; }
