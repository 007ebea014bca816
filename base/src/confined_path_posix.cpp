/*
 * Walks from a confined root down to the folder that holds a file, trading each level's descriptor
 * for the next, so that a caller can make its *at call from the last one. Open and OpenFolder both
 * run Walk, which gets the root and the remainder from FindRoot; FindRoot calls back into Absolute
 * here to compare paths in one form.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/confined_path.h"
#include "base/system.h"

namespace base {

namespace confined_detail {

// With /srv as the current folder, "logs//a/" gives "/srv/logs/a". "." and ".." stay in the text,
// for SplitLevels to drop or refuse. Empty when getcwd fails.
std::string Absolute(const std::string& nativePath) {
  std::string path;
  if (nativePath.empty() || nativePath[0] != '/') {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof(here)) == nullptr) return std::string();
    path = here;
    path += '/';
  }
  path += nativePath;
  std::string single;
  single.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !single.empty() && single.back() == '/') continue;
    single.push_back(c);
  }
  while (single.size() > 1 && single.back() == '/') single.pop_back();
  return single;
}

}  // namespace confined_detail

ConfinedFolder::~ConfinedFolder() { Close(); }

void ConfinedFolder::Close() {
  // AT_FDCWD is negative, so the value kept for an unconfined path is never closed.
  if (m_folder >= 0) ::close(m_folder);
  m_folder = -1;
}

bool ConfinedFolder::Open(const std::u16string& path) { return Walk(path, false); }

bool ConfinedFolder::OpenFolder(const std::u16string& folder) { return Walk(folder, true); }

bool ConfinedFolder::Walk(const std::u16string& path, bool whole) {
  Close();
  m_failedLevel.clear();
  const std::string native = NativePath(path);
  std::string rest;
  const std::string root = confined_detail::FindRoot(native, &rest);
  m_confined = !root.empty();
  if (!m_confined) {
    m_folder = AT_FDCWD;
    m_name = native;
    return true;
  }
  std::vector<std::string> levels;
  if (!confined_detail::SplitLevels(rest, &levels) || levels.empty()) {
    m_failedLevel = root + rest;
    errno = EINVAL;
    return false;
  }
  // The root as the system resolves it; each level beneath it as itself.
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    m_failedLevel = root;
    return false;
  }
  std::string reached = root;
  // The loop leaves the last entry unopened, as the name; with "." behind them, both levels of
  // "a/b" are opened.
  if (whole) levels.push_back(".");
  for (size_t i = 0; i + 1 < levels.size(); ++i) {
    reached += "/" + levels[i];
    const int next = ::openat(folder, levels[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(folder);
    if (next < 0) {
      m_failedLevel = reached;
      errno = error;
      return false;
    }
    folder = next;
  }
  m_folder = folder;
  m_name = levels.back();
  return true;
}

}  // namespace base
