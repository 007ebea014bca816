/*
 * Talks to a service manager through a Unix datagram socket and reads files whose owner matters.
 * ServiceManagerFromEnvironment turns environment variables into a ServiceManagerLink;
 * ServiceNotifier takes that link, makes its socket once in the constructor and names the
 * destination anew in every Notify, as the socket is never connected. ReadOwnFile empties the
 * output and leaves the work to ReadOwn, which opens the file before judging it, so the file
 * examined is the one read even if its name is replaced meanwhile.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/service.h"
#include "platform/text.h"

namespace platform {

namespace {

// A decimal number of one to nineteen digits; false otherwise.
bool ParseDecimal(const char* text, uint64_t* value) {
  // Nineteen nines are below 2^64 (about 1.8e19), so the sum below cannot overflow. *value is
  // written on success only. The null test lets callers pass an unset variable straight from
  // getenv.
  if (text == nullptr || *text == '\0' || std::strlen(text) > 19) return false;
  uint64_t result = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(*c - '0');
  }
  *value = result;
  return true;
}

std::u16string SocketName(const ServiceManagerLink& link) {
  return BytesToUtf16Lossless(link.socket.data(), link.socket.size());
}

// ReadOwnFile's work, its status always set.
OwnFileRead ReadOwn(const std::u16string& path, size_t maxBytes, std::string* content, Status* status) {
  // Without blocking: a FIFO opens at once and is refused below.
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *status = SystemFailure(path);
    if (status->SystemError() == ENOENT) return OwnFileRead::kMissing;
    if (status->SystemError() != ELOOP) return OwnFileRead::kFailed;
    *status = Status(StatusCode::kNotAFile, path, ELOOP);  // a link at the name
    return OwnFileRead::kNotAFile;
  }
  struct stat st {};
  OwnFileRead result = OwnFileRead::kOk;
  if (::fstat(fd, &st) != 0) {
    *status = SystemFailure(path);
    result = OwnFileRead::kFailed;
  } else if (!S_ISREG(st.st_mode)) {
    *status = Status(StatusCode::kNotAFile, path);
    result = OwnFileRead::kNotAFile;
  } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    *status = Status(StatusCode::kNoAccess, path);
    result = OwnFileRead::kForeignOwner;
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    *status = SystemFailure(EFBIG, path);
    result = OwnFileRead::kFailed;
  } else {
    content->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // The size from fstat is the limit: bytes appended later are not read. If a file of 100 bytes
    // is cut to 60 meanwhile, a read returns 0 at 60 and the content is shortened to that, still
    // kOk.
    while (done < content->size()) {
      const ssize_t got = ::read(fd, &(*content)[done], content->size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *status = SystemFailure(path);
        result = OwnFileRead::kFailed;
      }
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    // A read error after some good reads leaves no partial content behind.
    content->resize(result == OwnFileRead::kOk ? done : 0);
  }
  ::close(fd);
  return result;
}

}  // namespace

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  const char* colon = std::strchr(stream, ':');
  if (colon == nullptr) return false;
  uint64_t device = 0;
  uint64_t inode = 0;
  // "9:312" gives device 9 and inode 312; "9:" and "9:3:1" are refused, as an empty part or a
  // second colon is no number.
  if (!ParseDecimal(std::string(stream, colon).c_str(), &device) || !ParseDecimal(colon + 1, &inode)) return false;
  struct stat st {};
  // The variable is inherited even by a process whose standard error was redirected afterwards, so
  // the descriptor itself must match.
  return ::fstat(STDERR_FILENO, &st) == 0 && static_cast<uint64_t>(st.st_dev) == device &&
         static_cast<uint64_t>(st.st_ino) == inode;
}

ServiceManagerLink ServiceManagerFromEnvironment() {
  ServiceManagerLink link;
  const char* socket = std::getenv("NOTIFY_SOCKET");
  // A path or an abstract name; anything else (an AF_VSOCK address) is not ours to use.
  if (socket != nullptr && (socket[0] == '/' || socket[0] == '@') && socket[1] != '\0') link.socket = socket;
  uint64_t us = 0;
  if (ParseDecimal(std::getenv("WATCHDOG_USEC"), &us) && us != 0) {
    uint64_t pid = 0;
    const char* pidText = std::getenv("WATCHDOG_PID");
    // A watchdog meant for another process (the parent of a fork) is not this one's.
    if (pidText == nullptr || (ParseDecimal(pidText, &pid) && pid == static_cast<uint64_t>(::getpid()))) {
      link.watchdogUs = us;
    }
  }
  return link;
}

ServiceNotifier::ServiceNotifier(ServiceManagerLink link) : m_link(std::move(link)) {
  // The strict limit keeps room for a path's terminator: where sun_path has 108 bytes, 107 is the
  // longest name. Clearing it also turns Enabled false.
  if (m_link.socket.size() >= sizeof(sockaddr_un::sun_path)) m_link.socket.clear();  // cannot be addressed
  if (m_link.socket.empty()) return;
  m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Kept for Notify to return, since errno will have changed by then.
  if (m_socket < 0) m_socketFailure = SystemFailure(SocketName(m_link));
}

ServiceNotifier::~ServiceNotifier() {
  if (m_socket >= 0) ::close(m_socket);
}

Status ServiceNotifier::Notify(const std::string& lines) {
  if (m_link.socket.empty()) return Status(StatusCode::kNotFound, u"NOTIFY_SOCKET");
  if (m_socket < 0) return m_socketFailure;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, m_link.socket.data(), m_link.socket.size());
  // The length tells the kernel where the name ends. "/run/n" counts 6 bytes plus its terminator,
  // already zero from the initialiser; "@n" counts 2, the '@' replaced by a zero byte.
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_link.socket.size());
  if (m_link.socket[0] == '@') {
    address.sun_path[0] = '\0';  // abstract: the name's bytes alone, no terminator
  } else {
    ++length;  // a path: with its terminator
  }
  const ssize_t sent =
      ::sendto(m_socket, lines.data(), lines.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), length);
  if (sent < 0) return SystemFailure(SocketName(m_link));
  // A datagram goes whole or not at all.
  return sent == static_cast<ssize_t>(lines.size()) ? Status::Ok() : Status(StatusCode::kIoError, SocketName(m_link));
}

OwnFileRead ReadOwnFile(const std::u16string& path, size_t maxBytes, std::string* content, Status* failure) {
  content->clear();
  // Lets ReadOwn report without a null check. It stays ok on success, so *failure is then
  // overwritten with ok.
  Status status;
  OwnFileRead result = ReadOwn(path, maxBytes, content, &status);
  if (failure != nullptr) *failure = std::move(status);
  return result;
}

}  // namespace platform
