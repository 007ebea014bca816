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

void Lock::Enter() { pthread_mutex_lock(Native(m_storage)); }

void Lock::Leave() { pthread_mutex_unlock(Native(m_storage)); }

}  // namespace platform
