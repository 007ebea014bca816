/*
 * Reads and sets the calling thread's errno as an unsigned code.
 */
#include <cerrno>

#include "platform/last_error.h"

namespace platform {

uint32_t LastErrorCode() { return static_cast<uint32_t>(errno); }

void SetLastErrorCode(uint32_t code) { errno = static_cast<int>(code); }

}  // namespace platform
