// A standard mutex as a checked capability, and its scoped holder: the way every
// std::mutex of the plug-in and the hosts is held, so that the compiler sees which data
// it guards.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace platform {

class RTS_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() RTS_ACQUIRE() { m_mutex.lock(); }
  void Unlock() RTS_RELEASE() { m_mutex.unlock(); }
  // The standard mutex, for a condition variable's wait: hold the lock with MutexLock and
  // wait on Native(); the analysis treats the wait as keeping the lock.
  std::mutex& Native() { return m_mutex; }

 private:
  std::mutex m_mutex;
};

class RTS_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) RTS_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~MutexLock() RTS_RELEASE() { m_mutex.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_mutex;
};

}  // namespace platform
