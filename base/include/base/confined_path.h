// Folders reached without following a link. A process names the folders it keeps its
// own files in (the roots: the folders its operator or host named, which the caller
// checks); beneath a root every folder on the way to a file is opened as itself, one
// level at a time (POSIX: openat with O_NOFOLLOW | O_DIRECTORY from the root's
// descriptor; Windows: each level opened with FILE_FLAG_OPEN_REPARSE_POINT, a reparse
// point refused, and held open without delete sharing so it cannot be renamed or
// replaced until the operation ends). A link planted at any level beneath a root then
// fails the operation instead of sending it elsewhere. The root itself is resolved as
// the system resolves it: it may be a link on purpose. A path beneath no root is left to
// the system, as before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace base {

// Adds a root (an absolute path, or one relative to the current folder). Roots are per
// module and stay until ClearConfinedRoots; adding one twice keeps one; at most 256.
// Added before the threads that use them start, as a layout is.
void AddConfinedRoot(const std::u16string& root);
// For tests, with no file operation running.
void ClearConfinedRoots();
bool AnyConfinedRoot();

// The folder that holds a path's last name, opened as above. The file operation is then
// made on Name() relative to Folder() (POSIX: an *at call; Windows: on the full path,
// while the levels are held).
class ConfinedFolder {
 public:
  ConfinedFolder() = default;
  ~ConfinedFolder();
  ConfinedFolder(const ConfinedFolder&) = delete;
  ConfinedFolder& operator=(const ConfinedFolder&) = delete;

  // False with the system's error (errno / GetLastError) when a level cannot be opened;
  // a link or any other entry than a folder at a level beneath the root is ELOOP or
  // ENOTDIR (Windows: ERROR_CANT_ACCESS_FILE or ERROR_DIRECTORY), and FailedLevel()
  // names that level. A ".." beneath a root is refused (EINVAL / ERROR_INVALID_NAME).
  bool Open(const std::u16string& path);
  // Every level of the folder itself, the last one included; Name() is then ".".
  bool OpenFolder(const std::u16string& folder);
  // POSIX: the folder's descriptor (AT_FDCWD for a path beneath no root); Windows: -1.
  int Folder() const { return m_folder; }
  // POSIX: the last name (the whole native path beneath no root); Windows: the path.
  const std::string& Name() const { return m_name; }
  // The native path of the level that failed; empty when none did.
  const std::string& FailedLevel() const { return m_failedLevel; }
  // True when the path lies beneath a root.
  bool Confined() const { return m_confined; }

 private:
  void Close();
  bool Walk(const std::u16string& path, bool whole);

  int m_folder = -1;
  std::string m_name;
  std::string m_failedLevel;
  bool m_confined = false;
  std::vector<intptr_t> m_held;  // Windows: the levels held open
};

namespace confined_detail {

// The native root beneath which the native path lies (the longest), or empty; *rest is
// what follows the root and its separator. Shared by both backends.
std::string FindRoot(const std::string& nativePath, std::string* rest);
// The path absolute (relative ones to the current folder), separators single, no
// trailing separator. One per backend.
std::string Absolute(const std::string& nativePath);
// The levels of rest, "." and empty ones left out; false when one is "..".
bool SplitLevels(const std::string& rest, std::vector<std::string>* levels);

}  // namespace confined_detail

}  // namespace base
