// The records exchanged with the host's core scan manager, defined with the boundary,
// and their IDs as the plug-in's code names them.
#pragma once

#include <cstdint>

#include "rtscache/rtscache_core_scan.h"

namespace rts {

constexpr uint32_t kCoreScanModuleID = RTS_CORE_SCAN_MODULE_ID;
constexpr uint32_t kCoreScanInterfaceID = RTS_CORE_SCAN_INTERFACE_ID;

constexpr uint32_t kCoreScanFnInit = RTS_CORE_SCAN_FN_INIT;
constexpr uint32_t kCoreScanFnUninit = RTS_CORE_SCAN_FN_UNINIT;
constexpr uint32_t kCoreScanFnListPatterns = RTS_CORE_SCAN_FN_LIST_PATTERNS;
constexpr uint32_t kCoreScanFnPatternVersion = RTS_CORE_SCAN_FN_PATTERN_VERSION;

constexpr uint32_t kCoreScanPathUnits = RTS_CORE_SCAN_PATH_UNITS;

}  // namespace rts
