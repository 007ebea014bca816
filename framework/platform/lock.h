// A non-copyable mutual-exclusion lock (a critical section on Windows). Not re-entrant,
// as the thread-safety analysis assumes: a thread never enters a lock it holds. The
// analysis reports it where it sees both entries; the POSIX backend stops the process
// (a silent wait for itself would hang every thread that needs the lock). A Windows
// critical section lets its holder in again: nothing relies on that, and the behaviour
// the plug-in is tested for is the non-re-entrant one.
#pragma once

#include <cstddef>

#include "platform/thread_annotations.h"

namespace platform {

class RTS_CAPABILITY("mutex") Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Enter() RTS_ACQUIRE();
  void Leave() RTS_RELEASE();

 private:
  // Room for the native lock object of either platform, on a cache line of its own: a
  // lock handed between cores then takes no neighbouring data with it.
  alignas(64) unsigned char m_storage[64];
};

// Holds a Lock for the length of a scope: the one way the plug-in holds one.
class RTS_SCOPED_CAPABILITY LockHold {
 public:
  explicit LockHold(Lock& lock) RTS_ACQUIRE(lock) : m_lock(lock) { m_lock.Enter(); }
  ~LockHold() RTS_RELEASE() { m_lock.Leave(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  Lock& m_lock;
};

}  // namespace platform
