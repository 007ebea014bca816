#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/lock.h"

namespace platform {

namespace {

// A futex word (0 free, 1 held, 2 held with sleepers) and the holding thread. The
// holder is kept only to stop a thread that enters the lock again, which would wait for
// itself for ever (lock.h). Relaxed: a thread compares it with itself only, and sees its
// own stores; a value another thread stored is never its own.
struct FutexLock {
  std::atomic<uint32_t> state{0};
  std::atomic<uintptr_t> owner{0};
};
static_assert(sizeof(FutexLock) <= 64, "lock storage too small");

FutexLock* Native(unsigned char* storage) { return std::launder(reinterpret_cast<FutexLock*>(storage)); }

// Any address that is one thread's own while it lives.
uintptr_t ThisThread() {
  static thread_local char tag;
  return reinterpret_cast<uintptr_t>(&tag);
}

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins before sleeping, as a critical section with a spin count does: table locks are
// held for a bucket look-up only, and threads that sleep on a busy lock queue up behind
// each other (a convoy) long after it is free. The spin reads the word and tries to take
// it only when it looks free, so waiters do not pull its cache line away from the holder.
void Acquire(FutexLock* lock) {
  constexpr int kSpins = 2000;
  for (int i = 0; i < kSpins; ++i) {
    uint32_t expected = 0;
    if (lock->state.load(std::memory_order_relaxed) == 0 &&
        lock->state.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return;
    }
    CpuRelax();
  }
  // Marked as having sleepers from here on: the holder's release then wakes one.
  while (lock->state.exchange(2, std::memory_order_acquire) != 0) FutexWait(&lock->state, 2);
}

}  // namespace

Lock::Lock() { new (m_storage) FutexLock(); }

Lock::~Lock() { Native(m_storage)->~FutexLock(); }

void Lock::Enter() {
  FutexLock* lock = Native(m_storage);
  const uintptr_t self = ThisThread();
  if (lock->owner.load(std::memory_order_relaxed) == self) {
    std::fputs("platform::Lock entered again by the thread that holds it\n", stderr);
    std::abort();
  }
  Acquire(lock);
  lock->owner.store(self, std::memory_order_relaxed);
}

void Lock::Leave() {
  FutexLock* lock = Native(m_storage);
  lock->owner.store(0, std::memory_order_relaxed);
  if (lock->state.exchange(0, std::memory_order_release) == 2) FutexWakeOne(&lock->state);
}

}  // namespace platform
