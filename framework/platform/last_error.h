// The calling thread's last system error and its text.
#pragma once

#include <cstdint>
#include <string>

#include "base/system.h"

namespace platform {

// GetLastError on Windows, errno on POSIX.
uint32_t LastErrorCode();
// Sets the thread's last error (lets a backend report a failure of its own).
void SetLastErrorCode(uint32_t code);
// The system's message for the code, without a trailing line end (base/system.h).
using base::ErrorText;

}  // namespace platform
