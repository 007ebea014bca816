// The interface every host-facing service object offers.
#pragma once

#include <cstdint>

#include "pluggable/plugin_identity.h"
#include "rtscache/rtscache_exports.h"

class RTS_EXPORT ICommonPluginInterface {
 public:
  virtual ~ICommonPluginInterface() = default;
  virtual uint32_t GetModuleID() = 0;
  virtual uint32_t GetInterfaceID() = 0;
  virtual void GetModuleVersion(VersionInfo* info) = 0;
  virtual int32_t CallFunc(uint32_t funcID, void* request, void* reply) = 0;
};
