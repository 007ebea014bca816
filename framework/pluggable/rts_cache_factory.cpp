/*
 * Creates and deletes the service object; a failed allocation or a throwing constructor gives the
 * caller null, not an exception.
 */
#include <new>

#include "pluggable/rts_cache_interface.h"
#include "pluggable/store/rts_cache_util.h"

IRTSCacheInterface* CRTSCacheUtil::createInterface(SPluginInterfaceOrganizer* organizer) {
  try {
    return new (std::nothrow) IRTSCacheInterface(organizer);
  } catch (...) {
    return nullptr;
  }
}

void CRTSCacheUtil::destroyInterface(IRTSCacheInterface* service) { delete service; }
