// The replaced file's deferred close, shared by both backends.
#include <system_error>
#include <thread>

#include "platform/file_io.h"

namespace platform {

ReplacedFile::~ReplacedFile() {
  MutexLock lock(m_mutex);
  if (m_closer.joinable()) m_closer.join();
  if (m_handle != -1) CloseHeld(m_handle);
  m_handle = -1;
}

bool ReplacedFile::Held() {
  MutexLock lock(m_mutex);
  return m_handle != -1;
}

void ReplacedFile::Release() {
  MutexLock lock(m_mutex);
  if (m_handle == -1) return;
  // Assigning to a std::thread that is still joinable ends the program, so an earlier close is
  // waited for first.
  if (m_closer.joinable()) m_closer.join();
  const intptr_t handle = m_handle;
  m_handle = -1;
  try {
    // The thread gets a copy of the handle, not the object, so joining it with m_mutex held does
    // not deadlock on that mutex.
    m_closer = std::thread([handle] { CloseHeld(handle); });
  } catch (const std::system_error&) {
    // No thread could be started: the caller closes the handle itself.
    CloseHeld(handle);
  }
}

void ReplacedFile::Wait() {
  MutexLock lock(m_mutex);
  if (m_closer.joinable()) m_closer.join();
}

void ReplacedFile::Hold(intptr_t handle) {
  MutexLock lock(m_mutex);
  if (m_closer.joinable()) m_closer.join();
  if (m_handle != -1) CloseHeld(m_handle);
  m_handle = handle;
}

}  // namespace platform
