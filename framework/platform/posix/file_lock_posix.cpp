#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/confined_path.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/posix/confined_posix.h"
#include "platform/process.h"

namespace platform {

namespace {

// The process id the holder wrote at the start of the file; 0 when none is there yet.
uint32_t ReadHolder(int fd) {
  char text[16] = {};
  const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
  uint32_t pid = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    pid = pid * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return pid;
}

}  // namespace

FileLock::~FileLock() { Release(); }

Status FileLock::Acquire(const std::u16string& path, bool wait, uint32_t* holder) {
  Release();
  *holder = 0;
  // Never O_TRUNC: the file is examined before anything is written to it.
  base::ConfinedFolder folder;
  if (!folder.Open(path)) return ConfinedFailure(folder, path);
  const int fd = ::openat(folder.Folder(), folder.Name().c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return SystemFailure(path);
  // The status is made before the close, which must not change it.
  const auto fail = [fd](Status failure) {
    ::close(fd);
    return failure;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(SystemFailure(path));
  if (!S_ISREG(st.st_mode)) return fail(Status(StatusCode::kNotAFile, path));
  if (st.st_uid != ::geteuid()) return fail(Status(StatusCode::kUnsafeFile, path));
  // A second name elsewhere (a hard link planted at ours): the pid would be written there.
  if (st.st_nlink != 1) return fail(Status(StatusCode::kHardLinked, path));
  // flock, not fcntl locks: those belong to the process and go with any descriptor of
  // the file it closes (a reader of the folder's files would drop the lock).
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(SystemFailure(path));
    if (!wait) {
      *holder = ReadHolder(fd);
      return fail(SystemFailure(EWOULDBLOCK, path));
    }
    int waited;
    do {
      waited = ::flock(fd, LOCK_EX);
    } while (waited != 0 && errno == EINTR);
    if (waited != 0) return fail(SystemFailure(path));
    break;
  }
  const std::string pid = std::to_string(CurrentProcessId()) + "\n";
  // A failure here leaves the holder unnamed; the lock holds all the same.
  [[maybe_unused]] const bool named =
      ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  m_handle = fd;
  return Status::Ok();
}

void FileLock::Release() {
  if (m_handle == -1) return;
  ::close(static_cast<int>(m_handle));  // releases the lock; the file stays for the next holder
  m_handle = -1;
}

}  // namespace platform
