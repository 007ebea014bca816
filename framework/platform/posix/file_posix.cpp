#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"

namespace platform {

bool CreateDirectory(const std::u16string& path) { return mkdir(NativePath(path).c_str(), 0700) == 0; }

bool DeleteFile(const std::u16string& path) { return unlink(NativePath(path).c_str()) == 0; }

// linkat without AT_SYMLINK_FOLLOW names the link itself, never its target.
bool LinkFile(const std::u16string& from, const std::u16string& link) {
  return linkat(AT_FDCWD, NativePath(from).c_str(), AT_FDCWD, NativePath(link).c_str(), 0) == 0;
}

bool PathExists(const std::u16string& path) {
  struct stat st {};
  return stat(NativePath(path).c_str(), &st) == 0;
}

}  // namespace platform
