// The level configuration in force: the C++ override when set, else TARN_LOG_LEVEL.
#pragma once

#include <cstdint>
#include <string>

namespace tarnref::detail {

// moduleName in UTF-8.
uint32_t ConfiguredLogLevel(const std::string& moduleName);

}  // namespace tarnref::detail
