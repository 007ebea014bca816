#include "platform/atomic.h"
#include "platform/win32/win32_api.h"

namespace platform {

// LONG is 32 bits on 64-bit Windows too.
static_assert(sizeof(LONG) == sizeof(int32_t), "LONG must be 32 bits");

namespace {
volatile LONG* Native(volatile int32_t* value) { return reinterpret_cast<volatile LONG*>(value); }
}  // namespace

int32_t InterlockedIncrement32(volatile int32_t* value) { return InterlockedIncrement(Native(value)); }

int32_t InterlockedDecrement32(volatile int32_t* value) { return InterlockedDecrement(Native(value)); }

// A compare-exchange that never changes the value: a read with a full barrier.
int32_t InterlockedRead32(volatile int32_t* value) { return InterlockedCompareExchange(Native(value), 0, 0); }

}  // namespace platform
