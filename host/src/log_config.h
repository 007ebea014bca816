// The level configuration in force: the C++ override when set, else TARN_LOG_LEVEL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnref::detail {

// moduleName in UTF-8. Allocates only when the configuration text changed: the level
// test runs before every message of the plug-in, on its scan path too.
uint32_t ConfiguredLogLevel(std::string_view moduleName);

}  // namespace tarnref::detail
