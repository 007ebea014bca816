#include "platform/process.h"
#include "platform/win32/win32_api.h"

namespace platform {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

}  // namespace platform
