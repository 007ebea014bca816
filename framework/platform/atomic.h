// Interlocked (sequentially consistent) counter operations.
#pragma once

#include <cstdint>

namespace platform {

// Each returns the new value.
int32_t InterlockedIncrement32(volatile int32_t* value);
int32_t InterlockedDecrement32(volatile int32_t* value);
// A sequentially consistent read.
int32_t InterlockedRead32(volatile int32_t* value);

}  // namespace platform
