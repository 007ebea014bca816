// A file opened for appending: created when missing (POSIX: 0600; Windows: with the
// security attributes given, else the folder's), shared for reading and writing. A link
// at the name is refused, never followed, and so is anything but a regular file, a file
// with more than one name (a hard link planted at ours would write elsewhere) and, on
// POSIX, a file of another user. Folders beneath a confined root are reached without
// following a link (base/confined_path.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace base {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // securityAttributes: a SECURITY_ATTRIBUTES* on Windows, ignored on POSIX. False with
  // the system's error (errno / GetLastError) when the file cannot be opened or is refused.
  bool Open(const std::u16string& path, void* securityAttributes = nullptr);
  bool IsOpen() const { return m_handle != -1; }
  // The whole buffer at the end of the file; false when a write failed.
  bool Append(const void* data, size_t size);
  void Close();
  // Hands the open descriptor (Windows: the HANDLE) to the caller, who closes it; -1
  // when none is open.
  intptr_t Release() {
    const intptr_t handle = m_handle;
    m_handle = -1;
    return handle;
  }

 private:
  intptr_t m_handle = -1;
};

}  // namespace base
