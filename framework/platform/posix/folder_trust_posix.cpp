#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/folder_trust.h"
#include "platform/text.h"

namespace platform {

namespace {

bool TrustedOwner(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

}  // namespace

FolderTrustVerdict CheckFolderTrust(const std::u16string& folder) {
  FolderTrustVerdict verdict;
  verdict.folder = folder;
  if (!folder_trust_detail::ReachedAsItself(folder, &verdict)) return verdict;
  // The real path: the checks are of the folders the system goes through, not of the
  // names in the path (a link's own mode means nothing).
  char* resolved = ::realpath(NativePath(folder).c_str(), nullptr);
  if (resolved == nullptr) return verdict;
  std::string path(resolved);
  std::free(resolved);
  bool above = false;
  for (;;) {
    struct stat st {};
    verdict.folder = Utf8ToUtf16(path);
    verdict.above = above;
    if (::lstat(path.c_str(), &st) != 0) {
      verdict.trust = FolderTrust::kMissing;
      return verdict;
    }
    if (!S_ISDIR(st.st_mode)) {
      verdict.trust = FolderTrust::kNotAFolder;
      return verdict;
    }
    if (!TrustedOwner(st)) {
      verdict.trust = FolderTrust::kForeignOwner;
      return verdict;
    }
    // Others may write a folder above only where the sticky bit keeps them from
    // renaming or deleting what is not theirs; never the folder itself.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (!above || (st.st_mode & S_ISVTX) == 0)) {
      verdict.trust = FolderTrust::kOpenToOthers;
      verdict.shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
      return verdict;
    }
    if (path == "/") break;
    const size_t slash = path.find_last_of('/');
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
    above = true;
  }
  verdict.trust = FolderTrust::kTrusted;
  verdict.folder = folder;
  verdict.above = false;
  return verdict;
}

}  // namespace platform
