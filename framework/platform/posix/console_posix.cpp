#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/file_io.h"

namespace platform {

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

StdoutRedirect::~StdoutRedirect() { Restore(); }

Status StdoutRedirect::To(const std::u16string& path) {
  Restore();
  // As an appended log: never through a link, never to a FIFO or a device, never to a
  // file of another user's; created for the owner only.
  AppendFile log;
  Status opened = log.Open(path);
  if (!opened.IsOk()) return opened;
  const int file = static_cast<int>(log.Release());
  std::fflush(stdout);
  const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved < 0 || ::dup2(file, STDOUT_FILENO) < 0) {
    Status failed = SystemFailure(path);
    if (saved >= 0) ::close(saved);
    ::close(file);
    return failed;
  }
  ::close(file);
  m_saved = saved;
  return Status::Ok();
}

void StdoutRedirect::Restore() {
  if (m_saved == -1) return;
  std::fflush(stdout);
  ::dup2(static_cast<int>(m_saved), STDOUT_FILENO);
  ::close(static_cast<int>(m_saved));
  m_saved = -1;
}

}  // namespace platform
