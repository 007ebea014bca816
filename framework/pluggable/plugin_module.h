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

// The service object that the exports serve (null when none), for an export that any
// thread may call: while this lives, the call counts as inside the object, and shutdown
// does not destroy it meanwhile.
class ServedInterface {
 public:
  ServedInterface();
  ~ServedInterface();
  ServedInterface(const ServedInterface&) = delete;
  ServedInterface& operator=(const ServedInterface&) = delete;
  IRTSCacheInterface* Get() const { return m_service; }

 private:
  IRTSCacheInterface* m_service;
};

// "<install>\backup\30004\Cache.dat", creating its folder; empty when the installation
// folder is not known.
std::u16string PrepareCacheFilePath();

}  // namespace rts
