#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/file_walk.h"
#include "platform/text.h"

namespace platform {

namespace {

// The bytes a scan path names; EILSEQ for a text no file name gives.
bool ScanNative(const std::u16string& path, std::string* native) {
  if (Utf16ToBytesLossless(path.data(), path.size(), native)) return true;
  errno = EILSEQ;
  return false;
}

// Opens a path of any length: one longer than the system takes is walked a folder at a
// time from its start, never following a link on the way.
int OpenAnyLength(const std::string& native, int flags) {
  if (native.size() < PATH_MAX) return ::open(native.c_str(), flags);
  int folder = ::open(native[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  size_t start = native[0] == '/' ? 1 : 0;
  while (folder >= 0) {
    const size_t slash = native.find('/', start);
    const std::string part = native.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (slash == std::string::npos || native.find_first_not_of('/', slash) == std::string::npos) {
      const int fd = ::openat(folder, part.c_str(), flags);
      const int saved = errno;
      ::close(folder);
      errno = saved;
      return fd;
    }
    const int next =
        part.empty() ? ::dup(folder) : ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    ::close(folder);
    errno = saved;
    folder = next;
    start = slash + 1;
  }
  return -1;
}

std::u16string ScanText(const char* native) { return BytesToUtf16Lossless(native, std::strlen(native)); }

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  return EntryKind::kOther;
}

bool IsHiddenName(const std::string& native) {
  const size_t slash = native.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return nameStart < native.size() && native[nameStart] == '.';
}

uint32_t AttributesOf(mode_t mode, bool hiddenName) {
  uint32_t attributes = 0;
  if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttributeReadOnly;
  if (hiddenName) attributes |= kAttributeHidden;
  if (S_ISDIR(mode)) attributes |= kAttributeDirectory;
  return attributes == 0 ? kAttributeNormal : attributes;
}

int64_t Nanoseconds(const struct statx_timestamp& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
}

constexpr unsigned kStatxMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;

void FillFromStatx(const struct statx& sx, bool hiddenName, FileInfo* info, FileToken* token) {
  info->kind = KindOfMode(sx.stx_mode);
  info->size = info->kind == EntryKind::kFile ? sx.stx_size : 0;
  info->indexHigh = static_cast<uint32_t>(sx.stx_ino >> 32);
  info->indexLow = static_cast<uint32_t>(sx.stx_ino);
  info->attributes = AttributesOf(sx.stx_mode, hiddenName);
  if (token == nullptr) return;
  token->device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  token->file = sx.stx_ino;
  token->size = sx.stx_size;
  token->modifiedNs = Nanoseconds(sx.stx_mtime);
  token->changedNs = Nanoseconds(sx.stx_ctime);
  token->bornNs = (sx.stx_mask & STATX_BTIME) != 0 ? Nanoseconds(sx.stx_btime) : 0;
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
  std::string native;
  if (!ScanNative(folder, &native)) return false;
  if (fault::ShouldFailListing(folder)) {
    errno = EACCES;
    return false;
  }
  const int folderFd = OpenAnyLength(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return false;
  DIR* dir = ::fdopendir(folderFd);
  if (dir == nullptr) {
    const int saved = errno;
    ::close(folderFd);
    errno = saved;
    return false;
  }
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
    entries->push_back(FolderEntry{ScanText(name), KindOfEntry(fd, entry)});
  }
  const int saved = errno;
  ::closedir(dir);
  errno = saved;
  return ok;
}

bool GetFileInfo(const std::u16string& path, FileInfo* info, FileToken* token) {
  *info = FileInfo();
  if (token != nullptr) *token = FileToken();
  std::string native;
  if (!ScanNative(path, &native)) return false;
  struct statx sx {};
  if (::statx(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) != 0) return false;
  FillFromStatx(sx, IsHiddenName(native), info, token);
  return true;
}

int64_t FileTimeNowNs() {
  // The clock the kernel stamps file times with: a write after this reading gets a time
  // at least this one.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

char16_t PathSeparator() { return u'/'; }

bool AbsolutePath(const std::u16string& path, std::u16string* absolute) {
  std::string native;
  if (!ScanNative(path, &native)) return false;
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (resolved == nullptr) return false;
  *absolute = ScanText(resolved);
  std::free(resolved);
  return true;
}

ScanFile::~ScanFile() { Close(); }

ScanFile::OpenResult ScanFile::Open(const std::u16string& path) {
  Close();
  std::string native;
  if (!ScanNative(path, &native)) return OpenResult::kFailed;
  // O_NOFOLLOW: a link is refused (ELOOP), not read through. O_NONBLOCK: a FIFO opens at
  // once instead of waiting for a writer; the check below refuses it.
  const int fd = OpenAnyLength(native, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? OpenResult::kNotRegular : OpenResult::kFailed;
  m_handle = fd;
  m_hiddenName = IsHiddenName(native);
  return Check();
}

ScanFile::OpenResult ScanFile::Adopt(intptr_t handle, const std::u16string& name) {
  Close();
  m_handle = handle;
  std::string native;
  m_hiddenName = Utf16ToBytesLossless(name.data(), name.size(), &native) && IsHiddenName(native);
  return Check();
}

ScanFile::OpenResult ScanFile::Check() {
  struct stat st {};
  if (::fstat(static_cast<int>(m_handle), &st) != 0) {
    Close();
    return OpenResult::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    Close();
    return OpenResult::kNotRegular;
  }
  // Reads block as usual from here: a regular file's reads never wait on a writer.
  const int flags = ::fcntl(static_cast<int>(m_handle), F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(static_cast<int>(m_handle), F_SETFL, flags & ~O_NONBLOCK);
  return OpenResult::kOk;
}

bool ScanFile::Describe(FileInfo* info, FileToken* token) const {
  *info = FileInfo();
  *token = FileToken();
  if (m_handle == -1) {
    errno = EBADF;
    return false;
  }
  struct statx sx {};
  if (::statx(static_cast<int>(m_handle), "", AT_EMPTY_PATH, kStatxMask, &sx) != 0) return false;
  FillFromStatx(sx, m_hiddenName, info, token);
  return true;
}

bool ScanFile::Read(void* buffer, size_t size, size_t* read) {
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

void ScanFile::Close() {
  if (m_handle == -1) return;
  const int saved = errno;
  ::close(static_cast<int>(m_handle));
  errno = saved;
  m_handle = -1;
}

}  // namespace platform
