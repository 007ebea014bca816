// The level configuration in force: the C++ override when set, else TARN_LOG_LEVEL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnref::detail {

// moduleName in UTF-8. Takes no lock and allocates nothing once TARN_LOG_LEVEL has been
// read (at the first call and after ReloadLogSettings).
uint32_t ConfiguredLogLevel(std::string_view moduleName);
// TARN_LOG_LEVEL is read again at the next level test.
void ForgetEnvironmentLevels();

}  // namespace tarnref::detail
