// The calling thread's last system error and its text.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// GetLastError on Windows, errno on POSIX.
uint32_t LastErrorCode();
// Sets the thread's last error (lets a backend report a failure of its own).
void SetLastErrorCode(uint32_t code);
// The system's message for the code, without a trailing line end.
std::u16string ErrorText(uint32_t code);

}  // namespace platform
