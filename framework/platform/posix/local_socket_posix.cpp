/*
 * Local stream sockets named by a folder and a name, with an event to wake a waiting loop and a
 * wrapper over poll. The listening and the connecting side both open the folder once and reach the
 * socket through that descriptor, so what was checked is what is used. Sockets never block: Poll
 * tells when one is ready, and Accept, Read and Write return Ok with nothing done when there is
 * nothing to do yet. Each object owns its descriptors and marks a closed one with -1.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/local_socket.h"
#include "platform/text.h"

namespace platform {

namespace {

// Serves only the text of statuses; the socket is never opened by this path.
std::u16string Joined(const std::u16string& folder, const std::u16string& name) { return folder + u"/" + name; }

// The folder, opened from the root (or the current folder) one name at a time with no
// link followed.
Status OpenFolder(const std::u16string& folder, int* fd) {
  *fd = -1;
  std::string native;
  // An empty folder is refused here, since the next step looks at its first byte.
  if (!Utf16ToBytesLossless(folder.data(), folder.size(), &native) || native.empty()) {
    return Status(StatusCode::kNotFound, folder, EINVAL);
  }
  int at = ::open(native[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return SystemFailure(folder);
  size_t start = 0;
  // "/run//app" gives "", "run", "" and "app"; the empty parts are skipped. The last part has no
  // slash after it, so start ends one past the size and the loop stops. A ".." is not skipped: it
  // is opened like any other name.
  while (start < native.size()) {
    size_t slash = native.find('/', start);
    if (slash == std::string::npos) slash = native.size();
    const std::string part = native.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const Status opened = next >= 0 ? Status::Ok() : SystemFailure(folder);
    ::close(at);
    if (!opened.IsOk()) return opened.SystemError() == ELOOP ? Status(StatusCode::kNoAccess, folder, ELOOP) : opened;
    at = next;
  }
  *fd = at;
  return Status::Ok();
}

// The name as the kernel resolves it through the folder's descriptor.
bool AddressOf(int folder, const std::string& name, sockaddr_un* address) {
  // Zeroing the address also ends the path with a null byte, because a path that would fill
  // sun_path is refused below.
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // Only the descriptor's number and the name count toward the limit, however deep the folder is:
  // descriptor 7 and the name "control" take 23 bytes. The folder's descriptor must stay open
  // while the address is in use.
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  if (path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// Accepts one plain name only; a slash or ".." would lead out of the folder that was opened.
bool NameOf(const std::u16string& name, std::string* native) {
  return Utf16ToBytesLossless(name.data(), name.size(), native) && !native->empty() &&
         native->find('/') == std::string::npos && *native != "." && *native != "..";
}

// Connects without waiting; the socket's own errno on failure.
int ConnectTo(int folder, const std::string& name, int* error) {
  sockaddr_un address;
  if (!AddressOf(folder, name, &address)) {
    *error = ENAMETOOLONG;
    return -1;
  }
  // Since the socket does not block, a listener with a full queue gives EAGAIN at once instead of
  // holding the caller.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  *error = 0;
  return fd;
}

}  // namespace

uint32_t EffectiveUser() { return static_cast<uint32_t>(::geteuid()); }

// The source is left at -1 so that the descriptor is closed once. Without the test for self, a
// move onto itself would close the connection and lose it.
LocalConnection& LocalConnection::operator=(LocalConnection&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

void LocalConnection::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// The kernel recorded these when the connection was set up, so the process may have ended since.
Status LocalConnection::Peer(PeerCredentials* peer) const {
  struct ucred credentials {};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return SystemFailure(u"SO_PEERCRED");
  peer->process = credentials.pid;
  peer->user = credentials.uid;
  peer->group = credentials.gid;
  return Status::Ok();
}

// Ok has three meanings: bytes arrived (*got above 0), the peer finished (*ended), or nothing is
// there yet (neither). size must be above 0, because a recv of no bytes also returns 0 and would
// look like the end.
Status LocalConnection::Read(void* data, size_t size, size_t* got, bool* ended) {
  *got = 0;
  *ended = false;
  const ssize_t read = ::recv(m_fd, data, size, 0);
  if (read > 0) {
    *got = static_cast<size_t>(read);
  } else if (read == 0) {
    *ended = true;
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    return SystemFailure(u"control connection");
  }
  return Status::Ok();
}

Status LocalConnection::Write(const void* data, size_t size, size_t* put) {
  *put = 0;
  // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE, which by
  // default ends the process. The send may take only part of the data; the caller sends the rest
  // from *put on.
  const ssize_t written = ::send(m_fd, data, size, MSG_NOSIGNAL);
  if (written >= 0) {
    *put = static_cast<size_t>(written);
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    return SystemFailure(u"control connection");
  }
  return Status::Ok();
}

// Clears away a dead socket at the name, binds a new one, narrows its mode, and only then listens.
// m_fd is 0 or more after success alone, and by then m_device and m_inode describe this socket,
// which Close relies on.
Status LocalListener::Listen(const std::u16string& folder, const std::u16string& name, int backlog) {
  Close();
  const std::u16string path = Joined(folder, name);
  if (!NameOf(name, &m_name)) return Status(StatusCode::kNotFound, path, EINVAL);
  Status opened = OpenFolder(folder, &m_folder);
  if (!opened.IsOk()) return opened;
  struct stat st {};
  if (::fstatat(m_folder, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Anything but a socket at the name is left untouched.
    if (!S_ISSOCK(st.st_mode)) return Status(StatusCode::kExists, path);
    int error = 0;
    const int live = ConnectTo(m_folder, m_name, &error);
    // EAGAIN means that somebody listens but the queue is full, so the name is as much in use as
    // after a successful connect.
    if (live >= 0 || error == EAGAIN) {
      if (live >= 0) ::close(live);
      return Status(StatusCode::kBusy, path);
    }
    // Nobody listens: a stopped daemon's socket.
    if (::unlinkat(m_folder, m_name.c_str(), 0) != 0 && errno != ENOENT) return SystemFailure(path);
  } else if (errno != ENOENT) {
    return SystemFailure(path);
  }
  sockaddr_un address;
  if (!AddressOf(m_folder, m_name, &address)) return Status(StatusCode::kTooLarge, path, ENAMETOOLONG);
  m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_fd < 0) return SystemFailure(path);
  if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    Status failed = SystemFailure(path);
    ::close(m_fd);
    m_fd = -1;
    return failed;
  }
  // The mode the umask left is narrowed at once, and the name checked to be the socket
  // just made: nobody else writes the folder (the caller checks that it is this user's).
  const bool narrowed = ::fchmodat(m_folder, m_name.c_str(), 0600, 0) == 0;
  Status checked = narrowed ? Status::Ok() : SystemFailure(path);
  if (checked.IsOk() && ::fstatat(m_folder, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    checked = SystemFailure(path);
  }
  if (checked.IsOk() && (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0600)) {
    checked = Status(StatusCode::kNoAccess, path);
  }
  // Listening comes last: until then a connect is refused, so nobody gets in while the mode is
  // still the one the umask left.
  if (checked.IsOk() && ::listen(m_fd, backlog) != 0) checked = SystemFailure(path);
  // The bind made the name, so a failure after it takes the name away again.
  if (!checked.IsOk()) {
    ::unlinkat(m_folder, m_name.c_str(), 0);
    ::close(m_fd);
    m_fd = -1;
    return checked;
  }
  // st was last filled after the bind, so these identify the new socket and not one found at the
  // name before.
  m_device = st.st_dev;
  m_inode = st.st_ino;
  return Status::Ok();
}

// Ok does not promise a connection: when none was waiting, *connection stays empty and the caller
// goes back to Poll.
Status LocalListener::Accept(LocalConnection* connection) {
  *connection = LocalConnection();
  // An accepted socket does not inherit the listener's non-blocking mode, so it is asked for
  // again.
  const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) {
    *connection = LocalConnection(fd);
    return Status::Ok();
  }
  // A connection that went before it was taken is none.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return Status::Ok();
  return SystemFailure(u"control socket");
}

void LocalListener::Close() {
  if (m_fd >= 0) {
    struct stat st {};
    // Only our own socket goes: a later daemon's at the name stays.
    if (::fstatat(m_folder, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == m_device &&
        st.st_ino == m_inode) {
      ::unlinkat(m_folder, m_name.c_str(), 0);
    }
    ::close(m_fd);
  }
  // Closed after the name is removed, which needs it. It is tested apart from m_fd, since a Listen
  // that failed can leave the folder open without a socket.
  if (m_folder >= 0) ::close(m_folder);
  m_fd = -1;
  m_folder = -1;
}

Status ConnectLocal(const std::u16string& folder, const std::u16string& name, LocalConnection* connection) {
  *connection = LocalConnection();
  const std::u16string path = Joined(folder, name);
  std::string native;
  if (!NameOf(name, &native)) return Status(StatusCode::kNotFound, path, EINVAL);
  int folderFd = -1;
  Status opened = OpenFolder(folder, &folderFd);
  if (!opened.IsOk()) return opened;
  struct stat st {};
  Status result = Status::Ok();
  // A folder others may write could have its socket swapped between the look and the
  // connection.
  if (::fstat(folderFd, &st) != 0) {
    result = SystemFailure(folder);
  } else if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    result = Status(StatusCode::kNoAccess, folder);
  } else if (::fstatat(folderFd, native.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    result = SystemFailure(path);
  } else if (!S_ISSOCK(st.st_mode)) {
    result = Status(StatusCode::kNotAFile, path);
  } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    result = Status(StatusCode::kNoAccess, path);
  } else {
    int error = 0;
    const int fd = ConnectTo(folderFd, native, &error);
    if (fd >= 0) {
      *connection = LocalConnection(fd);
    } else if (error == ECONNREFUSED || error == EAGAIN) {
      // kBusy covers both a socket nobody listens on and a full queue; the error number kept in
      // the status tells them apart.
      result = Status(StatusCode::kBusy, path, static_cast<uint32_t>(error));
    } else {
      result = SystemFailure(static_cast<uint32_t>(error), path);
    }
  }
  ::close(folderFd);
  return result;
}

// If eventfd fails, m_fd is -1 and Set and Clear do nothing.
WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
  if (m_fd >= 0) ::close(m_fd);
}

// Adds 1 to the event's counter, so the descriptor reads as ready until Clear.
void WakeEvent::Set() {
  const uint64_t one = 1;
  // Failing only when the counter is full: it is set then.
  if (m_fd >= 0 && ::write(m_fd, &one, sizeof(one)) < 0) return;
}

// One read takes the whole counter back to 0, so a single Clear undoes three Sets. Work announced
// by a Set must therefore be looked for after the Clear, or a Set just before it could be missed.
void WakeEvent::Clear() {
  uint64_t count = 0;
  // Failing only when it is clear already.
  if (m_fd >= 0 && ::read(m_fd, &count, sizeof(count)) < 0) return;
}

// Writes the outcome into the entries themselves. A negative timeout waits without limit. A signal
// ends the wait early with Ok and no flag set, just as a timeout does, so the caller cannot take
// Ok to mean that the full time has passed.
Status Poll(std::vector<PollEntry>* entries, int timeoutMs) {
  std::vector<pollfd> fds(entries->size());
  for (size_t i = 0; i < fds.size(); ++i) {
    const PollEntry& entry = (*entries)[i];
    fds[i].fd = entry.descriptor;
    fds[i].events = static_cast<short>((entry.wantRead ? POLLIN : 0) | (entry.wantWrite ? POLLOUT : 0));
    fds[i].revents = 0;
  }
  const int ready = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
  if (ready < 0 && errno != EINTR) return SystemFailure(u"poll");
  for (size_t i = 0; i < fds.size(); ++i) {
    PollEntry& entry = (*entries)[i];
    const short got = ready > 0 ? fds[i].revents : 0;
    entry.readable = (got & POLLIN) != 0;
    entry.writable = (got & POLLOUT) != 0;
    // poll reports these even when neither reading nor writing was asked for. A hang-up can come
    // together with readable, while the peer's last bytes still wait to be read.
    entry.broken = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  return Status::Ok();
}

}  // namespace platform
