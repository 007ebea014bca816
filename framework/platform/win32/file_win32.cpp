#include "platform/file.h"
#include "platform/win32/security_win32.h"
#include "platform/win32/win32_api.h"

namespace platform {

bool CreateDirectory(const std::u16string& path) {
  win32::OwnerOnlySecurity security(true);
  return CreateDirectoryW(win32::Wide(path), security.Get()) != 0;
}

bool DeleteFile(const std::u16string& path) { return DeleteFileW(win32::Wide(path)) != 0; }

bool LinkFile(const std::u16string& from, const std::u16string& link) {
  const DWORD attributes = GetFileAttributesW(win32::Wide(from));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  return CreateHardLinkW(win32::Wide(link), win32::Wide(from), nullptr) != 0;
}

bool PathExists(const std::u16string& path) { return GetFileAttributesW(win32::Wide(path)) != INVALID_FILE_ATTRIBUTES; }

}  // namespace platform
