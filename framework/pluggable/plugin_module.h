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
  unsigned m_slot;  // where the call counts itself
};

// The installation folder; empty, with the messages, when the host knows none.
std::u16string InstalledFolder();
// "<install>\backup\30004\Cache.dat", creating its folder; empty when the installation
// folder is not known.
std::u16string PrepareCacheFilePath(const std::u16string& installedFolder);
// POSIX: "<install>\dump", created, the default dump folder; empty when the installation
// folder is not known, and on Windows, where the service's "c:\" stays.
std::u16string PrepareDumpFolder(const std::u16string& installedFolder);

}  // namespace rts
