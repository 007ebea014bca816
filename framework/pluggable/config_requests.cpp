// The service's settings from the host's configuration service.
#include "pluggable/result_codes.h"
#include "pluggable/rts_cache_interface.h"

int32_t IRTSCacheInterface::LoadSystemConfig() { return rts::kOk; }

int32_t IRTSCacheInterface::SystemConfigChange(TARN_DataHandleWrapper& /*message*/) { return rts::kErrNotSupported; }
