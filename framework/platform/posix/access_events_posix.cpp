// File-access events through fanotify (Linux).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/access_events.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};

// The group a fault closes; -1: none.
std::atomic<int> g_faultGroup{-1};

// Async-signal-safe: an exchange, close and raise. The handler was reset as it ran
// (SA_RESETHAND), so the raise takes the default action.
void OnFault(int signal) {
  const int group = g_faultGroup.exchange(-1);
  if (group >= 0) ::close(group);
  ::raise(signal);
}

std::atomic<bool> g_injectOverflow{false};

// Large enough for a few hundred events per read: the reader drains the kernel's queue
// in few calls when a burst arrives.
constexpr size_t kReadBytes = 64 * 1024;

#ifndef FAN_OPEN_EXEC_PERM
#define FAN_OPEN_EXEC_PERM 0x00040000
#endif
#ifndef FAN_MARK_FILESYSTEM
#define FAN_MARK_FILESYSTEM 0x00000100
#endif

uint32_t KindsOf(uint64_t mask) {
  uint32_t kinds = 0;
  if ((mask & FAN_OPEN_PERM) != 0) kinds |= kAccessOpen;
  if ((mask & FAN_OPEN_EXEC_PERM) != 0) kinds |= kAccessOpenExec;
  if ((mask & FAN_MODIFY) != 0) kinds |= kAccessModify;
  if ((mask & FAN_CLOSE_WRITE) != 0) kinds |= kAccessCloseWrite;
  if ((mask & FAN_Q_OVERFLOW) != 0) kinds |= kAccessOverflow;
  return kinds;
}

}  // namespace

AccessEvents::~AccessEvents() { Close(); }

Status AccessEvents::Open() {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  if (m_group != -1) return Status::Ok();
  // Content class: the events come before the open completes, so a file can be read
  // and refused first. Non-blocking: the reader never waits inside read().
  const int group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
  if (group < 0) {
    // EPERM is no access, ENOSYS no support; so is EINVAL: a kernel built without the
    // permission events refuses their class as an unknown flag.
    Status failed = SystemFailure(u"");
    return failed.SystemError() == EINVAL ? Status(StatusCode::kNotSupported, u"", EINVAL) : failed;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    Status failed = SystemFailure(u"");
    ::close(group);
    return failed;
  }
  m_group = group;
  m_wake = wake;
  m_closing.store(false, std::memory_order_release);
  m_buffer.assign(kReadBytes, 0);
  return Status::Ok();
}

Status AccessEvents::Mark(const std::u16string& path, MarkScope scope) {
  std::string native;
  if (!Utf16ToBytesLossless(path.data(), path.size(), &native)) return Status(StatusCode::kNotFound, path, EILSEQ);
  std::shared_lock<std::shared_mutex> guard(m_lock);
  if (m_group == -1) return SystemFailure(EBADF, path);
  unsigned int flags = FAN_MARK_ADD;
  uint64_t mask = FAN_OPEN_PERM | FAN_MODIFY | FAN_CLOSE_WRITE;
  if (scope == MarkScope::kMount) flags |= FAN_MARK_MOUNT;
  if (scope == MarkScope::kFileSystem) flags |= FAN_MARK_FILESYSTEM;
  // A folder's own mark reports its children only with this flag.
  if (scope == MarkScope::kFolder) mask |= FAN_EVENT_ON_CHILD;
  const int group = static_cast<int>(m_group);
  if (::fanotify_mark(group, flags, mask | FAN_OPEN_EXEC_PERM, AT_FDCWD, native.c_str()) == 0) {
    m_asksForExec = true;
    return Status::Ok();
  }
  // Kernels before 5.0 refuse the exec permission event as an unknown bit.
  if (errno == EINVAL && ::fanotify_mark(group, flags, mask, AT_FDCWD, native.c_str()) == 0) return Status::Ok();
  return SystemFailure(path);
}

uint64_t AccessEvents::IgnoredMask() const { return FAN_OPEN_PERM | (m_asksForExec ? FAN_OPEN_EXEC_PERM : 0); }

Status AccessEvents::IgnoreOpens(intptr_t handle) {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  if (m_group == -1 || handle < 0) return SystemFailure(EBADF, u"");
  // A null path with a descriptor: the mark is on the descriptor's inode. No
  // FAN_MARK_IGNORED_SURV_MODIFY: a write ends it.
  if (::fanotify_mark(static_cast<int>(m_group), FAN_MARK_ADD | FAN_MARK_IGNORED_MASK, IgnoredMask(),
                      static_cast<int>(handle), nullptr) != 0) {
    return SystemFailure(u"");
  }
  return Status::Ok();
}

void AccessEvents::StopIgnoring(intptr_t handle) {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  if (m_group == -1 || handle < 0) return;
  if (::fanotify_mark(static_cast<int>(m_group), FAN_MARK_REMOVE | FAN_MARK_IGNORED_MASK, IgnoredMask(),
                      static_cast<int>(handle), nullptr) != 0) {
    // Gone already: a write cleared it first.
  }
}

void AccessEvents::ForgetIgnores() {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  if (m_group == -1) return;
  // Inode marks only; the mount and file-system marks stay.
  if (::fanotify_mark(static_cast<int>(m_group), FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr) != 0) {
    // Nothing to flush.
  }
}

Status AccessEvents::Read(std::vector<AccessEvent>* events, int timeoutMs) {
  // A closing group lets no new wait in: Close must not starve behind the reader.
  if (m_closing.load(std::memory_order_acquire)) return SystemFailure(EBADF, u"");
  std::shared_lock<std::shared_mutex> guard(m_lock);
  if (m_group == -1) return SystemFailure(EBADF, u"");
  pollfd waits[2] = {{static_cast<int>(m_group), POLLIN, 0}, {static_cast<int>(m_wake), POLLIN, 0}};
  const int ready = ::poll(waits, 2, timeoutMs);
  if (g_injectOverflow.exchange(false)) {
    AccessEvent overflow;
    overflow.kinds = kAccessOverflow;
    events->push_back(overflow);
  }
  if (ready <= 0) return Status::Ok();  // a timeout, or a signal: the caller comes back
  if ((waits[1].revents & POLLIN) != 0) {
    uint64_t count = 0;
    if (::read(static_cast<int>(m_wake), &count, sizeof(count)) < 0) {
      // Another wake drained it first: nothing is lost.
    }
  }
  if ((waits[0].revents & POLLIN) == 0) return Status::Ok();
  const ssize_t got = ::read(static_cast<int>(m_group), m_buffer.data(), m_buffer.size());
  if (got <= 0) return Status::Ok();  // EAGAIN: another poll result raced this read
  const auto* event = reinterpret_cast<const fanotify_event_metadata*>(m_buffer.data());
  ssize_t left = got;
  for (; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
    if (event->vers != FANOTIFY_METADATA_VERSION) {
      // A kernel with another record layout: nothing after this can be read safely.
      Status unknown(StatusCode::kNotSupported,
                     u"file-access event version " + Utf8ToUtf16(std::to_string(event->vers)), EPROTO);
      if (event->fd >= 0) ::close(event->fd);
      return unknown;
    }
    AccessEvent out;
    out.kinds = KindsOf(event->mask);
    out.handle = event->fd;
    out.process = event->pid;
    events->push_back(out);
  }
  return Status::Ok();
}

void AccessEvents::Wake() {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  if (m_wake == -1) return;
  const uint64_t one = 1;
  if (::write(static_cast<int>(m_wake), &one, sizeof(one)) < 0) {
    // The counter is full: a wake is pending anyway.
  }
}

Status AccessEvents::Answer(intptr_t handle, AccessAnswer answer) {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  if (m_group == -1 || handle < 0) return SystemFailure(EBADF, u"");
  fanotify_response response{};
  response.fd = static_cast<int32_t>(handle);
  response.response = answer == AccessAnswer::kAllow ? FAN_ALLOW : FAN_DENY;
  ssize_t written;
  do {
    written = ::write(static_cast<int>(m_group), &response, sizeof(response));
  } while (written < 0 && errno == EINTR);
  if (written < 0) return SystemFailure(u"");
  // The kernel takes a response whole or not at all.
  return written == static_cast<ssize_t>(sizeof(response)) ? Status::Ok() : Status(StatusCode::kIoError, u"");
}

void AccessEvents::CloseOnFault() {
  {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    g_faultGroup.store(static_cast<int>(m_group));
  }
  struct sigaction fault {};
  fault.sa_handler = &OnFault;
  sigemptyset(&fault.sa_mask);
  fault.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signal : kFaultSignals) sigaction(signal, &fault, nullptr);
}

void AccessEvents::Close() {
  m_closing.store(true, std::memory_order_release);
  Wake();  // a Read holds the shared lock while it waits
  std::unique_lock<std::shared_mutex> guard(m_lock);
  if (m_group != -1) {
    // Before the descriptor goes: a fault later must not close a number reused since.
    int group = static_cast<int>(m_group);
    g_faultGroup.compare_exchange_strong(group, -1);
    ::close(static_cast<int>(m_group));
  }
  if (m_wake != -1) ::close(static_cast<int>(m_wake));
  m_group = -1;
  m_wake = -1;
}

bool AccessEvents::IsOpen() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_group != -1;
}

Status DescriptorPath(intptr_t handle, std::u16string* path) {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", static_cast<int>(handle));
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link, buffer, sizeof(buffer));
  if (n < 0) return SystemFailure(Utf8ToUtf16(link));
  // A name that fills the buffer may have been cut.
  if (n >= static_cast<ssize_t>(sizeof(buffer))) return Status(StatusCode::kTooLarge, Utf8ToUtf16(link), ENAMETOOLONG);
  *path = BytesToUtf16Lossless(buffer, static_cast<size_t>(n));
  return Status::Ok();
}

intptr_t DuplicateDescriptor(intptr_t handle) {
  return handle < 0 ? -1 : ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
}

void CloseDescriptor(intptr_t handle) {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

namespace fault {

void InjectAccessOverflow() { g_injectOverflow.store(true); }

}  // namespace fault

}  // namespace platform
