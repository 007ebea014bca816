#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file.h"
#include "platform/file_lock.h"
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

FileLockResult FileLock::Acquire(const std::u16string& path, bool wait, uint32_t* holder) {
  Release();
  *holder = 0;
  const int fd =
      ::open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return FileLockResult::kFailed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EINVAL;
    return FileLockResult::kFailed;
  }
  // flock, not fcntl locks: those belong to the process and go with any descriptor of
  // the file it closes (a reader of the folder's files would drop the lock).
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return FileLockResult::kFailed;
    }
    if (!wait) {
      *holder = ReadHolder(fd);
      ::close(fd);
      return FileLockResult::kHeld;
    }
    int waited;
    do {
      waited = ::flock(fd, LOCK_EX);
    } while (waited != 0 && errno == EINTR);
    if (waited != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return FileLockResult::kFailed;
    }
    break;
  }
  const std::string pid = std::to_string(CurrentProcessId()) + "\n";
  // A failure here leaves the holder unnamed; the lock holds all the same.
  if (::ftruncate(fd, 0) == 0) (void)::pwrite(fd, pid.data(), pid.size(), 0);
  m_handle = fd;
  return FileLockResult::kLocked;
}

void FileLock::Release() {
  if (m_handle == -1) return;
  const int saved = errno;
  ::close(static_cast<int>(m_handle));  // releases the lock; the file stays for the next holder
  m_handle = -1;
  errno = saved;
}

}  // namespace platform
