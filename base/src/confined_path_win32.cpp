/*
 * Opens each folder between a confined root and a path's last name and keeps the handles in
 * m_held, while the file operation itself goes by the full path. Walk does this for Open and
 * OpenFolder, on the levels that FindRoot and SplitLevels give it. The object must outlive the
 * operation made on the path, because its destructor or another Open lets the levels go.
 */
#include "base/confined_path.h"
#include "base/system.h"
#include "base/utf.h"
#include "base/windows_api.h"

namespace base {

namespace confined_detail {

// GetFullPathNameW also resolves "." and ".." and turns '/' into '\', so roots and paths compare
// in one form. Stopping at three characters keeps the separator of a drive root such as C:\. Empty
// when the call fails or the result does not fit.
std::string Absolute(const std::string& nativePath) {
  const std::u16string path = Utf8ToUtf16(nativePath.data(), nativePath.size());
  wchar_t full[32768];
  const DWORD length = GetFullPathNameW(win32::Wide(path), 32768, full, nullptr);
  if (length == 0 || length >= 32768) return std::string();
  std::string absolute = Utf16ToUtf8(std::u16string(win32::Utf16(full), length));
  while (absolute.size() > 3 && (absolute.back() == '\\' || absolute.back() == '/')) absolute.pop_back();
  return absolute;
}

}  // namespace confined_detail

ConfinedFolder::~ConfinedFolder() { Close(); }

void ConfinedFolder::Close() {
  for (intptr_t handle : m_held) CloseHandle(reinterpret_cast<HANDLE>(handle));
  m_held.clear();
}

// Each level is held without delete sharing: it can be neither renamed nor replaced by
// a link while the operation that follows uses the path.
bool ConfinedFolder::Open(const std::u16string& path) { return Walk(path, false); }

bool ConfinedFolder::OpenFolder(const std::u16string& folder) { return Walk(folder, true); }

bool ConfinedFolder::Walk(const std::u16string& path, bool whole) {
  Close();
  m_failedLevel.clear();
  m_name = NativePath(path);
  std::string rest;
  const std::string root = confined_detail::FindRoot(m_name, &rest);
  m_confined = !root.empty();
  if (!m_confined) return true;
  std::vector<std::string> levels;
  if (!confined_detail::SplitLevels(rest, &levels) || levels.empty()) {
    m_failedLevel = root + rest;
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string reached = root;
  if (whole) levels.push_back(".");
  // Beneath root C:\r, the path C:\r\a\b.log has only C:\r\a opened; the "." added for a whole
  // folder makes its last level count too.
  for (size_t i = 0; i + 1 < levels.size(); ++i) {
    reached += "\\" + levels[i];
    const std::u16string wide = Utf8ToUtf16(reached.data(), reached.size());
    HANDLE level = CreateFileW(win32::Wide(wide), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (level == INVALID_HANDLE_VALUE) {
      m_failedLevel = reached;
      return false;
    }
    // Held before it is checked, so that Close releases a refused level along with those above it.
    m_held.push_back(reinterpret_cast<intptr_t>(level));
    BY_HANDLE_FILE_INFORMATION info;
    DWORD refused = 0;
    if (!GetFileInformationByHandle(level, &info)) {
      refused = GetLastError();
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      refused = ERROR_CANT_ACCESS_FILE;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      refused = ERROR_DIRECTORY;
    }
    if (refused != 0) {
      m_failedLevel = reached;
      Close();
      // Set after Close, since CloseHandle may change the last error.
      SetLastError(refused);
      return false;
    }
  }
  return true;
}

}  // namespace base
