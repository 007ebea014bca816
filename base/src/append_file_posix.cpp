#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/append_file.h"
#include "base/confined_path.h"
#include "base/system.h"

namespace base {

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::u16string& path, void* /*securityAttributes*/) {
  Close();
  ConfinedFolder folder;
  if (!folder.Open(path)) return false;
  // Without blocking: a FIFO at the name fails at once (no reader) or is refused below.
  const int fd = ::openat(folder.Folder(), folder.Name().c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  int refused = 0;
  if (::fstat(fd, &st) != 0) {
    refused = errno;
  } else if (!S_ISREG(st.st_mode)) {
    refused = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (st.st_uid != ::geteuid()) {
    refused = EPERM;
  } else if (st.st_nlink != 1) {
    // A second name elsewhere (a hard link planted at ours) would be written through.
    refused = EMLINK;
  }
  if (refused != 0) {
    ::close(fd);
    errno = refused;
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  m_handle = fd;
  return true;
}

bool AppendFile::Append(const void* data, size_t size) {
  if (m_handle == -1) {
    errno = EBADF;
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // write may take only part of the buffer; after a failure the earlier pieces stay in the file.
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(m_handle), bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void AppendFile::Close() {
  if (m_handle == -1) return;
  ::close(static_cast<int>(m_handle));
  m_handle = -1;
}

}  // namespace base
