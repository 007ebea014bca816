#include "base/confined_path.h"
#include "platform/file.h"
#include "platform/win32/security_win32.h"
#include "platform/win32/win32_api.h"

namespace platform {

Status CreateDirectory(const std::u16string& path) {
  base::ConfinedFolder folder;
  if (!folder.Open(path)) return SystemFailure(path);
  win32::OwnerOnlySecurity security(true);
  if (CreateDirectoryW(win32::Wide(path), security.Get()) == 0) return SystemFailure(path);
  return Status::Ok();
}

Status DeleteFile(const std::u16string& path) {
  base::ConfinedFolder folder;
  if (!folder.Open(path)) return SystemFailure(path);
  if (DeleteFileW(win32::Wide(path)) == 0) return SystemFailure(path);
  return Status::Ok();
}

Status LinkFile(const std::u16string& from, const std::u16string& link) {
  base::ConfinedFolder source;
  base::ConfinedFolder target;
  if (!source.Open(from)) return SystemFailure(from);
  if (!target.Open(link)) return SystemFailure(link);
  const DWORD attributes = GetFileAttributesW(win32::Wide(from));
  if (attributes == INVALID_FILE_ATTRIBUTES) return SystemFailure(from);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return SystemFailure(ERROR_CANT_ACCESS_FILE, from);
  if (CreateHardLinkW(win32::Wide(link), win32::Wide(from), nullptr) == 0) return SystemFailure(link);
  return Status::Ok();
}

// Also false when the attributes cannot be read for another reason, such as denied access.
bool PathExists(const std::u16string& path) { return GetFileAttributesW(win32::Wide(path)) != INVALID_FILE_ATTRIBUTES; }

}  // namespace platform
