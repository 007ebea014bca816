// The exported classes as the public header declares them, linked against the built
// plug-in: a declaration that drifted from the library's members would not link, and
// the interface the plug-in hands out answers through the public one.
#include <cstdio>

#include "rtscache/rtscache.h"
#include "rtscache/rtscache_classes.hpp"

int main() {
  CRTSCacheUtil util;
  IRTSCacheInterface* service = util.createInterface(nullptr);
  if (service == nullptr) {
    std::fprintf(stderr, "createInterface gave no service object\n");
    return 1;
  }
  util.destroyInterface(service);
  void* handed = Plugin_Interface_QueryInterface(RTS_INTERFACE_ID);
  if (handed != nullptr) {
    // Only after Plugin_Interface_Initialize is there a service to hand out.
    std::fprintf(stderr, "an interface was handed out before initialisation\n");
    return 1;
  }
  return 0;
}
