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
  // Room for the native lock object of either platform.
  alignas(16) unsigned char m_storage[64];
};

}  // namespace platform
