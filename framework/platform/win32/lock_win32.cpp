#include "platform/lock.h"
#include "platform/win32/win32_api.h"

namespace platform {

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(Lock), "lock storage too small");
static_assert(alignof(CRITICAL_SECTION) <= 16, "lock storage under-aligned");

namespace {
CRITICAL_SECTION* Native(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
}  // namespace

// A critical section is recursive; the plug-in never enters one it holds (lock.h).
// A spin count, as the POSIX backend spins: table locks are held for a bucket walk only.
Lock::Lock() { InitializeCriticalSectionAndSpinCount(Native(m_storage), 4000); }

Lock::~Lock() { DeleteCriticalSection(Native(m_storage)); }

void Lock::Enter() { EnterCriticalSection(Native(m_storage)); }

void Lock::Leave() { LeaveCriticalSection(Native(m_storage)); }

}  // namespace platform
