#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/file.h"
#include "platform/file_walk.h"
#include "platform/text.h"

namespace platform {

namespace {

std::mutex g_faultMutex;
std::set<std::string> g_failedListings;  // GUARDED_BY(g_faultMutex), native paths

bool ListingShouldFail(const std::string& nativePath) {
  std::lock_guard<std::mutex> guard(g_faultMutex);
  return g_failedListings.count(nativePath) != 0;
}

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  return EntryKind::kOther;
}

// The kind from the listing when the file system tells it, else from lstat.
EntryKind KindOfEntry(int folderFd, const dirent* entry) {
  switch (entry->d_type) {
    case DT_REG:
      return EntryKind::kFile;
    case DT_DIR:
      return EntryKind::kFolder;
    case DT_UNKNOWN: {
      struct stat st {};
      if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
      return KindOfMode(st.st_mode);
    }
    default:
      return EntryKind::kOther;
  }
}

}  // namespace

bool ListFolder(const std::u16string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  const std::string native = NativePath(folder);
  if (ListingShouldFail(native)) {
    errno = EACCES;
    return false;
  }
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) return false;
  const int fd = ::dirfd(dir);
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    entries->push_back(FolderEntry{Utf8ToUtf16(name, std::strlen(name)), KindOfEntry(fd, entry)});
  }
  const int saved = errno;
  ::closedir(dir);
  errno = saved;
  return ok;
}

bool GetFileInfo(const std::u16string& path, FileInfo* info) {
  *info = FileInfo();
  const std::string native = NativePath(path);
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return false;
  info->kind = KindOfMode(st.st_mode);
  info->size = info->kind == EntryKind::kFile ? static_cast<uint64_t>(st.st_size) : 0;
  const uint64_t inode = static_cast<uint64_t>(st.st_ino);
  info->indexHigh = static_cast<uint32_t>(inode >> 32);
  info->indexLow = static_cast<uint32_t>(inode);
  uint32_t attributes = 0;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttributeReadOnly;
  const size_t slash = native.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (nameStart < native.size() && native[nameStart] == '.') attributes |= kAttributeHidden;
  if (info->kind == EntryKind::kFolder) attributes |= kAttributeDirectory;
  if (attributes == 0) attributes = kAttributeNormal;
  info->attributes = attributes;
  return true;
}

char16_t PathSeparator() { return u'/'; }

bool AbsolutePath(const std::u16string& path, std::u16string* absolute) {
  char* resolved = ::realpath(NativePath(path).c_str(), nullptr);
  if (resolved == nullptr) return false;
  *absolute = Utf8ToUtf16(resolved, std::strlen(resolved));
  std::free(resolved);
  return true;
}

SequentialFile::~SequentialFile() { Close(); }

bool SequentialFile::Open(const std::u16string& path) {
  Close();
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  m_handle = fd;
  return true;
}

bool SequentialFile::Read(void* buffer, size_t size, size_t* read) {
  *read = 0;
  if (m_handle == -1) {
    errno = EBADF;
    return false;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (*read < size) {
    const ssize_t n = ::read(static_cast<int>(m_handle), bytes + *read, size - *read);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    *read += static_cast<size_t>(n);
  }
  return true;
}

void SequentialFile::Close() {
  if (m_handle == -1) return;
  const int saved = errno;
  ::close(static_cast<int>(m_handle));
  errno = saved;
  m_handle = -1;
}

namespace fault {

void FailListing(const std::u16string& folder) {
  std::lock_guard<std::mutex> guard(g_faultMutex);
  g_failedListings.insert(NativePath(folder));
}

void ClearListingFaults() {
  std::lock_guard<std::mutex> guard(g_faultMutex);
  g_failedListings.clear();
}

}  // namespace fault

}  // namespace platform
