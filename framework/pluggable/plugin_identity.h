// The module's identity towards the host: its IDs and its version, from the boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtscache/rtscache_ids.h"
#include "rtscache/rtscache_records.h"
#include "rtscache/rtscache_version.h"

namespace rts {

constexpr uint32_t kModuleID = RTS_MODULE_ID;
constexpr uint32_t kInterfaceID = RTS_INTERFACE_ID;
constexpr uint32_t kVersionMajor = RTS_VERSION_MAJOR;
constexpr uint32_t kVersionMinor = RTS_VERSION_MINOR;
constexpr uint32_t kVersionBuild = RTS_VERSION_BUILD;

}  // namespace rts

inline void FillVersionInfo(VersionInfo* info) {
  if (info == nullptr) return;
  info->uiMajor = rts::kVersionMajor;
  info->uiMinor = rts::kVersionMinor;
  info->uiBuild = rts::kVersionBuild;
}
