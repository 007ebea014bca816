/*
 * Makes, removes, links and probes single entries by name. Each call opens the path with
 * base::ConfinedFolder first and then acts on the last name relative to that folder's descriptor,
 * so the system call does not walk the folders again. A path that does not open gives
 * ConfinedFailure, or plain false from the probe.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/confined_path.h"
#include "platform/file.h"
#include "platform/posix/confined_posix.h"

namespace platform {

Status CreateDirectory(const std::u16string& path) {
  base::ConfinedFolder folder;
  if (!folder.Open(path)) return ConfinedFailure(folder, path);
  if (::mkdirat(folder.Folder(), folder.Name().c_str(), 0700) != 0) return SystemFailure(path);
  return Status::Ok();
}

// unlinkat names the entry itself: a link there is removed, never its target.
Status DeleteFile(const std::u16string& path) {
  base::ConfinedFolder folder;
  if (!folder.Open(path)) return ConfinedFailure(folder, path);
  if (::unlinkat(folder.Folder(), folder.Name().c_str(), 0) != 0) return SystemFailure(path);
  return Status::Ok();
}

// linkat without AT_SYMLINK_FOLLOW names the link itself, never its target.
Status LinkFile(const std::u16string& from, const std::u16string& link) {
  base::ConfinedFolder source;
  base::ConfinedFolder target;
  if (!source.Open(from)) return ConfinedFailure(source, from);
  if (!target.Open(link)) return ConfinedFailure(target, link);
  if (::linkat(source.Folder(), source.Name().c_str(), target.Folder(), target.Name().c_str(), 0) != 0) {
    return SystemFailure(link);
  }
  return Status::Ok();
}

// The flags are 0, so a link at the name is followed: one whose target is gone counts as absent.
bool PathExists(const std::u16string& path) {
  base::ConfinedFolder folder;
  struct stat st {};
  return folder.Open(path) && ::fstatat(folder.Folder(), folder.Name().c_str(), &st, 0) == 0;
}

}  // namespace platform
