#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/file.h"

namespace platform {

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

StdoutRedirect::~StdoutRedirect() { Restore(); }

bool StdoutRedirect::To(const std::u16string& path) {
  Restore();
  // As an appended log: never through a link, never to a FIFO or a device, never to a
  // file of another user's; created for the owner only.
  const int file = ::open(NativePath(path).c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (file < 0) return false;
  struct stat st {};
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(file);
    errno = EINVAL;
    return false;
  }
  const int flags = ::fcntl(file, F_GETFL);
  if (flags >= 0) ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
  std::fflush(stdout);
  const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved < 0 || ::dup2(file, STDOUT_FILENO) < 0) {
    const int error = errno;
    if (saved >= 0) ::close(saved);
    ::close(file);
    errno = error;
    return false;
  }
  ::close(file);
  m_saved = saved;
  return true;
}

void StdoutRedirect::Restore() {
  if (m_saved == -1) return;
  std::fflush(stdout);
  ::dup2(static_cast<int>(m_saved), STDOUT_FILENO);
  ::close(static_cast<int>(m_saved));
  m_saved = -1;
}

}  // namespace platform
