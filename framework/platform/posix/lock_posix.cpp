#include <pthread.h>

#include "platform/lock.h"

namespace platform {

static_assert(sizeof(pthread_mutex_t) <= 64, "lock storage too small");

namespace {
pthread_mutex_t* Native(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
}  // namespace

// Recursive, as a critical section is.
Lock::Lock() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(Native(m_storage), &attr);
  pthread_mutexattr_destroy(&attr);
}

Lock::~Lock() { pthread_mutex_destroy(Native(m_storage)); }

// Spin a little before sleeping, as a critical section with a spin count does: table
// locks are held for a bucket walk only, and threads that sleep on a busy lock queue up
// behind each other (a convoy) long after the lock is free.
void Lock::Enter() {
  constexpr int kSpins = 200;
  for (int i = 0; i < kSpins; ++i) {
    if (pthread_mutex_trylock(Native(m_storage)) == 0) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  pthread_mutex_lock(Native(m_storage));
}

void Lock::Leave() { pthread_mutex_unlock(Native(m_storage)); }

}  // namespace platform
