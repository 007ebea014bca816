#include <algorithm>

#include "base/append_file.h"
#include "base/confined_path.h"
#include "base/windows_api.h"

namespace base {

AppendFile::~AppendFile() { Close(); }

// Append-only access: every write goes to the end, also with other writers. A link at
// the name opens as itself and is refused, as is anything but a file on a disk.
bool AppendFile::Open(const std::u16string& path, void* securityAttributes) {
  Close();
  ConfinedFolder folder;
  if (!folder.Open(path)) return false;
  HANDLE file = CreateFileW(win32::Wide(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            static_cast<SECURITY_ATTRIBUTES*>(securityAttributes), OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(file);
    SetLastError(ERROR_BAD_FILE_TYPE);
    return false;
  }
  // A second name elsewhere (a hard link planted at ours) would be written through.
  if (info.nNumberOfLinks != 1) {
    CloseHandle(file);
    SetLastError(ERROR_TOO_MANY_LINKS);
    return false;
  }
  m_handle = reinterpret_cast<intptr_t>(file);
  return true;
}

bool AppendFile::Append(const void* data, size_t size) {
  if (m_handle == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!WriteFile(reinterpret_cast<HANDLE>(m_handle), bytes, piece, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

void AppendFile::Close() {
  if (m_handle == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
}

}  // namespace base
