// Files and folders. Paths are UTF-16 with '\' separators; POSIX maps '\' to '/'.
#pragma once

#include <string>

#include "base/system.h"
#include "platform/status.h"

namespace platform {

// One level, for the owner only (POSIX 0700; Windows: a protected list granting the
// owner and the system); kExists when something is at the path already.
Status CreateDirectory(const std::u16string& path);
Status DeleteFile(const std::u16string& path);
// A second name for the file at from (a hard link); fails when link exists, when from
// is a link itself, or where the file system has no such names.
Status LinkFile(const std::u16string& from, const std::u16string& link);
// True when a file or folder exists at the path.
bool PathExists(const std::u16string& path);

// The path as the system takes it (POSIX: '/' separators, UTF-8; base/system.h).
using base::NativePath;
using base::ShownNativePath;

}  // namespace platform
