// Module-wide state behind the exports. Written only by the lifecycle exports, which
// the host never runs at the same time as one another.
#pragma once

#include <string>

#include "tarn/tarn_types.h"

class CRTSCacheUtil;
class IRTSCacheInterface;

namespace rts {

extern SPluginInterfaceOrganizer* g_pPluginInterfaceOrganizer;
extern CRTSCacheUtil* g_pRTSCacheUtil;
extern IRTSCacheInterface* g_pRTSCacheInterface;

// "<install>\backup\30004\Cache.dat", creating its folder; empty when the installation
// folder is not known.
std::u16string PrepareCacheFilePath();

}  // namespace rts
