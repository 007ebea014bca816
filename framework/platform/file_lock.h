// An advisory lock on a file, held by one process at a time: the one writer of a cache
// file holds the lock file beside it from the load to the last save. Advisory: it keeps
// out the processes that ask for it (every host of ours), nothing else. The holder's
// process id is written into the file, so a process that finds it held can say who
// holds it. The lock goes with the process: a crashed holder leaves no lock behind.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the lock file (created for the owner only when missing; a link or anything
  // but a regular file of ours at the name is refused) and takes the lock, waiting for
  // the holder to release it when wait is set. Ok: held by this object now. kBusy:
  // another process holds it (only without waiting), and *holder is its process id, 0
  // when it has not written it yet. Any other failure: the lock file cannot be opened
  // or locked.
  Status Acquire(const std::u16string& path, bool wait, uint32_t* holder);
  void Release();
  bool Held() const { return m_handle != -1; }

 private:
  intptr_t m_handle = -1;
};

}  // namespace platform
