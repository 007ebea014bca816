// A non-copyable mutual-exclusion lock (a critical section on Windows).
#pragma once

#include <cstddef>

namespace platform {

class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Enter();
  void Leave();

 private:
  // Room for the native lock object of either platform, on a cache line of its own: a
  // lock handed between cores then takes no neighbouring data with it.
  alignas(64) unsigned char m_storage[64];
};

}  // namespace platform
