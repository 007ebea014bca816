// POSIX tests: which descriptors of this process are open on a file, as Linux names
// their files under /proc/self/fd ("<path> (deleted)" once the file's last name went).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace rtstest {

// The descriptors' paths under /proc/self/fd, whose contents read the files themselves.
inline std::vector<std::filesystem::path> DescriptorsShownAs(const std::string& shown) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string() == shown) found.push_back(entry.path());
  }
  return found;
}

// Open on a file that was at path and has no name any more.
inline std::vector<std::filesystem::path> DescriptorsOfUnnamed(const std::filesystem::path& path) {
  return DescriptorsShownAs(path.string() + " (deleted)");
}

}  // namespace rtstest
