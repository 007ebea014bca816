// The module's identity towards the host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rts {

constexpr uint32_t kModuleID = 30004;
constexpr uint32_t kInterfaceID = 300041;
constexpr uint32_t kVersionMajor = 5;
constexpr uint32_t kVersionMinor = 0;
constexpr uint32_t kVersionBuild = 1307;

}  // namespace rts

struct VersionInfo {
  uint32_t uiMajor;
  uint32_t uiMinor;
  uint32_t uiBuild;
};
static_assert(sizeof(VersionInfo) == 12, "VersionInfo is three u32");
static_assert(offsetof(VersionInfo, uiMinor) == 4, "VersionInfo layout");
static_assert(offsetof(VersionInfo, uiBuild) == 8, "VersionInfo layout");

inline void FillVersionInfo(VersionInfo* info) {
  if (info == nullptr) return;
  info->uiMajor = rts::kVersionMajor;
  info->uiMinor = rts::kVersionMinor;
  info->uiBuild = rts::kVersionBuild;
}
