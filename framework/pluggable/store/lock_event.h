// A lock object of the record store, and its scoped guard.
#pragma once

#include "platform/lock.h"

class CLockEvent {
 public:
  CLockEvent() = default;
  virtual ~CLockEvent() = default;
  CLockEvent(const CLockEvent&) = delete;
  CLockEvent& operator=(const CLockEvent&) = delete;

  void Lock() { m_lock.Enter(); }
  void Unlock() { m_lock.Leave(); }

 private:
  platform::Lock m_lock;
};

// Leaves the lock when the scope ends, also when an exception passes. Of any lock with
// Lock and Unlock: a CLockEvent, or a whole table's CTableLock (table_lock.h).
template <typename Lockable>
class CLockGuard {
 public:
  explicit CLockGuard(Lockable& lock) : m_lock(lock) { m_lock.Lock(); }
  ~CLockGuard() { m_lock.Unlock(); }
  CLockGuard(const CLockGuard&) = delete;
  CLockGuard& operator=(const CLockGuard&) = delete;

 private:
  Lockable& m_lock;
};

template <typename Lockable>
CLockGuard(Lockable&) -> CLockGuard<Lockable>;
