/*
 * Lists folders, describes entries and reads regular files for a scan. Each path is first turned
 * into the bytes the system knows it by, and a text with no such bytes ends there. Listing and
 * describing by path then go through base::ConfinedFolder when it claims the path, and by the
 * plain path otherwise. ScanFile holds one descriptor, -1 when it has none: Open or Adopt sets it,
 * Check keeps it only for a regular file, and Describe and Read then work on that open file.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/confined_path.h"
#include "platform/file_walk.h"
#include "platform/posix/confined_posix.h"
#include "platform/text.h"

namespace platform {

namespace {

// The bytes a scan path names; EILSEQ for a text no file name gives.
Status ScanNative(const std::u16string& path, std::string* native) {
  if (Utf16ToBytesLossless(path.data(), path.size(), native)) return Status::Ok();
  return Status(StatusCode::kNotFound, path, EILSEQ);
}

// Opens a path of any length: one longer than the system takes is walked a folder at a
// time from its start, never following a link on the way. The failure names path.
Status OpenAnyLength(const std::string& native, int flags, const std::u16string& path, int* fd) {
  *fd = -1;
  // PATH_MAX counts the closing null byte, so a path of PATH_MAX - 1 bytes still goes to the
  // system whole and one of PATH_MAX bytes is walked.
  if (native.size() < PATH_MAX) {
    *fd = ::open(native.c_str(), flags);
    return *fd >= 0 ? Status::Ok() : SystemFailure(path);
  }
  int folder = ::open(native[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return SystemFailure(path);
  size_t start = native[0] == '/' ? 1 : 0;
  for (;;) {
    // For "/a//b/" the walk starts at 1 and takes "a", then an empty part at 3, then "b" at 4.
    // Only slashes follow "b", so it is the last part and is opened with the caller's flags.
    const size_t slash = native.find('/', start);
    const std::string part = native.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const bool last = slash == std::string::npos || native.find_first_not_of('/', slash) == std::string::npos;
    // An empty part stays in the same folder; the duplicate lets the close below treat each round
    // alike.
    const int next = last           ? ::openat(folder, part.c_str(), flags)
                     : part.empty() ? ::dup(folder)
                                    : ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The status takes errno, so it is made before the close can change it.
    Status opened = next >= 0 ? Status::Ok() : SystemFailure(path);
    ::close(folder);
    if (!opened.IsOk() || last) {
      if (opened.IsOk()) *fd = next;
      return opened;
    }
    folder = next;
    start = slash + 1;
  }
}

std::u16string ScanText(const char* native) { return BytesToUtf16Lossless(native, std::strlen(native)); }

// Links, devices, pipes and sockets all become kOther; a link shows up here because the callers in
// this file ask about the link itself.
EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  return EntryKind::kOther;
}

// Looks at the text after the last slash: "a/.b" is hidden, "a/.b/" is not, since nothing follows
// its last slash.
bool IsHiddenName(const std::string& native) {
  const size_t slash = native.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return nameStart < native.size() && native[nameStart] == '.';
}

// Read-only means that nobody has a write bit, not that this process may not write: 0444 is
// read-only, 0644 is normal. kAttributeNormal stands alone, only when no other attribute applies.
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

// The inode number is split into two halves: 0x100000002 gives indexHigh 1 and indexLow 2. The
// info's size is 0 for anything but a regular file, while the token keeps the size as reported. A
// birth time the file system does not give becomes 0.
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
      // An entry that vanished since it was read stays in the list, as kOther.
      if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
      return KindOfMode(st.st_mode);
    }
    default:
      return EntryKind::kOther;
  }
}

}  // namespace

// Entries come in the order readdir gives them, unsorted. If reading fails midway, the status is
// the failure and the entries found so far remain in the list.
Status ListFolder(const std::u16string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  std::string native;
  Status status = ScanNative(folder, &native);
  if (!status.IsOk()) return status;
  if (fault::ShouldFailListing(folder)) return SystemFailure(EACCES, folder);
  int folderFd = -1;
  base::ConfinedFolder confined;
  if (base::AnyConfinedRoot() && !confined.Open(folder)) return ConfinedFailure(confined, folder);
  if (confined.Confined()) {
    // A folder of ours (base/confined_path.h): itself never a link either.
    folderFd = ::openat(confined.Folder(), confined.Name().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return SystemFailure(folder);
  } else {
    status = OpenAnyLength(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder, &folderFd);
    if (!status.IsOk()) return status;
  }
  // On success the stream owns folderFd and closedir closes it; only a failure here leaves it to
  // be closed by hand.
  DIR* dir = ::fdopendir(folderFd);
  if (dir == nullptr) {
    status = SystemFailure(folder);
    ::close(folderFd);
    return status;
  }
  const int fd = ::dirfd(dir);
  for (;;) {
    errno = 0;  // readdir tells the end from a failure by errno alone
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) status = SystemFailure(folder);
      break;
    }
    const char* name = entry->d_name;
    // A caller that descends into each listed folder would never finish if these two were in the
    // list.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // The entry's memory may be reused by the next readdir, so its name is converted now.
    entries->push_back(FolderEntry{ScanText(name), KindOfEntry(fd, entry)});
  }
  ::closedir(dir);
  return status;
}

// Describes a link itself, not its target. token may be null when only the info is wanted.
Status GetFileInfo(const std::u16string& path, FileInfo* info, FileToken* token) {
  *info = FileInfo();
  if (token != nullptr) *token = FileToken();
  std::string native;
  Status named = ScanNative(path, &native);
  if (!named.IsOk()) return named;
  struct statx sx {};
  base::ConfinedFolder confined;
  if (base::AnyConfinedRoot() && !confined.Open(path)) return ConfinedFailure(confined, path);
  // With AT_FDCWD a relative name counts from the current folder, and an absolute one ignores it.
  const int at = confined.Confined() ? confined.Folder() : AT_FDCWD;
  const char* name = confined.Confined() ? confined.Name().c_str() : native.c_str();
  if (::statx(at, name, AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) != 0) return SystemFailure(path);
  FillFromStatx(sx, IsHiddenName(native), info, token);
  return Status::Ok();
}

// CLOCK_REALTIME would not do: it can run ahead of the coarse clock, so a write after the reading
// could carry an earlier time.
int64_t FileTimeNowNs() {
  // The clock the kernel stamps file times with: a write after this reading gets a time
  // at least this one.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

char16_t PathSeparator() { return u'/'; }

// realpath needs the whole path to exist and resolves each link in it. It allocates the result,
// which is freed here; on failure absolute is left as it was.
Status AbsolutePath(const std::u16string& path, std::u16string* absolute) {
  std::string native;
  Status named = ScanNative(path, &native);
  if (!named.IsOk()) return named;
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (resolved == nullptr) return SystemFailure(path);
  *absolute = ScanText(resolved);
  std::free(resolved);
  return Status::Ok();
}

ScanFile::~ScanFile() { Close(); }

// Whatever was open is closed first, so after a failure the object holds no file at all.
Status ScanFile::Open(const std::u16string& path) {
  Close();
  std::string native;
  Status named = ScanNative(path, &native);
  if (!named.IsOk()) return named;
  // O_NOFOLLOW: a link is refused (ELOOP), not read through. O_NONBLOCK: a FIFO opens at
  // once instead of waiting for a writer; the check below refuses it.
  int fd = -1;
  Status opened = OpenAnyLength(native, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, path, &fd);
  if (!opened.IsOk()) return opened.SystemError() == ELOOP ? Status(StatusCode::kNotAFile, path, ELOOP) : opened;
  m_handle = fd;
  m_hiddenName = IsHiddenName(native);
  return Check(path);
}

// Takes over the handle, even on failure: Check closes it when it is not a regular file. The name
// serves only the hidden flag and the statuses, and one that does not convert counts as not
// hidden.
Status ScanFile::Adopt(intptr_t handle, const std::u16string& name) {
  Close();
  m_handle = handle;
  std::string native;
  m_hiddenName = Utf16ToBytesLossless(name.data(), name.size(), &native) && IsHiddenName(native);
  return Check(name);
}

Status ScanFile::Check(const std::u16string& name) {
  struct stat st {};
  if (::fstat(static_cast<int>(m_handle), &st) != 0) {
    Status failed = SystemFailure(name);
    Close();
    return failed;
  }
  if (!S_ISREG(st.st_mode)) {
    Close();
    return Status(StatusCode::kNotAFile, name);
  }
  // Reads block as usual from here: a regular file's reads never wait on a writer.
  const int flags = ::fcntl(static_cast<int>(m_handle), F_GETFL);
  // F_SETFL replaces the whole set of flags, so the others are passed back unchanged.
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(static_cast<int>(m_handle), F_SETFL, flags & ~O_NONBLOCK);
  return Status::Ok();
}

Status ScanFile::Describe(FileInfo* info, FileToken* token) const {
  *info = FileInfo();
  *token = FileToken();
  if (m_handle == -1) return SystemFailure(EBADF, u"");
  struct statx sx {};
  // The empty name with AT_EMPTY_PATH asks about the descriptor itself, so the answer is for the
  // open file even if its path now names another.
  if (::statx(static_cast<int>(m_handle), "", AT_EMPTY_PATH, kStatxMask, &sx) != 0) return SystemFailure(u"");
  FillFromStatx(sx, m_hiddenName, info, token);
  return Status::Ok();
}

// Goes on from the file's current position until size bytes are in or the file ends, so Ok with
// *read below size means the end. After a failure *read still counts the bytes that arrived before
// it.
Status ScanFile::Read(void* buffer, size_t size, size_t* read) {
  *read = 0;
  if (m_handle == -1) return SystemFailure(EBADF, u"");
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (*read < size) {
    const ssize_t n = ::read(static_cast<int>(m_handle), bytes + *read, size - *read);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemFailure(u"");
    }
    if (n == 0) break;
    *read += static_cast<size_t>(n);
  }
  return Status::Ok();
}

void ScanFile::Close() {
  if (m_handle == -1) return;
  ::close(static_cast<int>(m_handle));
  m_handle = -1;
}

}  // namespace platform
