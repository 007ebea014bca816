#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/win32/win32_api.h"

namespace platform {

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

StdoutRedirect::~StdoutRedirect() { Restore(); }

// The plug-in and the program share one C run-time, so descriptor 1 is everyone's.
Status StdoutRedirect::To(const std::u16string& path) {
  Restore();
  std::fflush(stdout);
  // As an appended log: a link at the name opens as itself and is refused, as is
  // anything but a file on a disk; created for the owner only.
  AppendFile log;
  Status opened = log.Open(path);
  if (!opened.IsOk()) return opened;
  const HANDLE file = reinterpret_cast<HANDLE>(log.Release());
  // The run-time's descriptors fail with an errno, which is not a system error code
  // here: the status has the kind alone.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd == -1) {
    CloseHandle(file);
    return Status(StatusCode::kIoError, path);
  }
  const int saved = _dup(1);
  if (saved == -1 || _dup2(fd, 1) != 0) {
    if (saved != -1) _close(saved);
    _close(fd);
    return Status(StatusCode::kIoError, path);
  }
  _close(fd);
  m_saved = saved;
  return Status::Ok();
}

void StdoutRedirect::Restore() {
  if (m_saved == -1) return;
  std::fflush(stdout);
  _dup2(static_cast<int>(m_saved), 1);
  _close(static_cast<int>(m_saved));
  m_saved = -1;
}

}  // namespace platform
