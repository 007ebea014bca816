/*
 * Makes folders, deletes and hard-links files and tests paths, one system call each, with a failed
 * call's errno turned into the returned status.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"

namespace platform {

Status CreateDirectory(const std::u16string& path) {
  if (mkdir(NativePath(path).c_str(), 0700) != 0) return SystemFailure(path);
  return Status::Ok();
}

Status DeleteFile(const std::u16string& path) {
  if (unlink(NativePath(path).c_str()) != 0) return SystemFailure(path);
  return Status::Ok();
}

// linkat without AT_SYMLINK_FOLLOW names the link itself, never its target.
Status LinkFile(const std::u16string& from, const std::u16string& link) {
  if (linkat(AT_FDCWD, NativePath(from).c_str(), AT_FDCWD, NativePath(link).c_str(), 0) != 0) {
    return SystemFailure(link);
  }
  return Status::Ok();
}

// stat follows links, so a link whose target is gone gives false, as does a path through a folder
// that may not be searched.
bool PathExists(const std::u16string& path) {
  struct stat st {};
  return stat(NativePath(path).c_str(), &st) == 0;
}

}  // namespace platform
