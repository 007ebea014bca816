/*
 * Sequentially consistent operations on a shared 32-bit value; the increment and the decrement
 * return the new value, so 1 decremented gives 0.
 */
#include "platform/atomic.h"

namespace platform {

int32_t InterlockedIncrement32(volatile int32_t* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }

int32_t InterlockedDecrement32(volatile int32_t* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

int32_t InterlockedRead32(volatile int32_t* value) { return __atomic_load_n(value, __ATOMIC_SEQ_CST); }

}  // namespace platform
