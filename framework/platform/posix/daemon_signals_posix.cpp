/*
 * Turns the signals sent to a daemon into values its main loop can wait for, instead of handlers
 * that interrupt it. The constructor blocks a set of signals and opens one descriptor that
 * delivers them and another for wake-ups; a failure there is kept and returned by each Wait. Wait
 * sleeps on both descriptors, and Wake ends that sleep from another thread. The signal mask
 * belongs to a thread and is inherited, so the object must be built before other threads start and
 * destroyed on the thread that built it.
 */
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/daemon_signals.h"

namespace platform {

namespace {

static_assert(sizeof(sigset_t) <= 128, "the saved mask fits");

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGQUIT, SIGPWR, SIGXCPU};
// Taken like the others, since left unblocked their default action would end or stop the process,
// or depend on its terminal.
constexpr int kIgnoredSignals[] = {SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGSTKFLT, SIGTSTP, SIGTTIN, SIGTTOU};

bool IsIn(int number, const int* list, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (list[i] == number) return true;
  }
  return false;
}

// Every signal read through the descriptor.
sigset_t TakenSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kStopSignals) sigaddset(&set, number);
  for (int number : kIgnoredSignals) sigaddset(&set, number);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  // The C library may reserve some real-time signals, so the bounds are known only at run time and
  // cannot stand in a constexpr table.
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
  return set;
}

// Signal actions belong to the whole process, and so do these saved ones: one DaemonSignals at a
// time.
struct sigaction g_previousPipe {};
struct sigaction g_previousFileSize {};

}  // namespace

DaemonSignals::DaemonSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Ignored rather than read: the write that caused the signal then fails with EPIPE, or EFBIG for
  // the file size limit, where its caller can handle it.
  sigaction(SIGPIPE, &ignore, &g_previousPipe);
  sigaction(SIGXFSZ, &ignore, &g_previousFileSize);
  const sigset_t set = TakenSet();
  sigset_t previous;
  // Returns the error number itself and leaves errno alone. Blocking comes before signalfd, which
  // receives only signals not delivered the ordinary way.
  const int blocked = pthread_sigmask(SIG_BLOCK, &set, &previous);
  if (blocked != 0) {
    m_opened = SystemFailure(static_cast<uint32_t>(blocked), u"signal mask");
    return;
  }
  m_blocked = true;
  std::memcpy(m_previousMask, &previous, sizeof(previous));
  m_signalFd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (m_signalFd < 0) {
    m_opened = SystemFailure(u"signalfd");
    return;
  }
  m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wakeFd < 0) m_opened = SystemFailure(u"eventfd");
}

DaemonSignals::~DaemonSignals() {
  if (m_signalFd >= 0) ::close(m_signalFd);
  if (m_wakeFd >= 0) ::close(m_wakeFd);
  if (m_blocked) {
    sigset_t previous;
    std::memcpy(&previous, m_previousMask, sizeof(previous));
    // A signal still pending here is delivered as soon as the old mask lets it through.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  sigaction(SIGPIPE, &g_previousPipe, nullptr);
  sigaction(SIGXFSZ, &g_previousFileSize, nullptr);
}

Status DaemonSignals::Wait(int timeoutMs, TakenSignal* taken) {
  *taken = TakenSignal();
  if (!m_opened.IsOk()) return m_opened;
  struct pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
  if (ready < 0) {
    // A signal outside the set (a debugger's, SIGCHLD) may interrupt the wait: no signal.
    return errno == EINTR ? Status() : SystemFailure(u"signalfd");
  }
  if ((fds[1].revents & POLLIN) != 0) {
    uint64_t count = 0;
    // Emptied whole: a wake-up asked several times is one.
    if (::read(m_wakeFd, &count, sizeof(count)) < 0 && errno != EAGAIN) return SystemFailure(u"eventfd");
  }
  if ((fds[0].revents & POLLIN) == 0) return Status();
  struct signalfd_siginfo info {};
  // One signal per call: others pending keep the descriptor readable, so the next Wait returns at
  // once.
  const ssize_t got = ::read(m_signalFd, &info, sizeof(info));
  if (got < 0) return errno == EAGAIN ? Status() : SystemFailure(u"signalfd");
  if (got != static_cast<ssize_t>(sizeof(info))) return Status(StatusCode::kIoError, u"signalfd");
  taken->number = static_cast<int>(info.ssi_signo);
  taken->meaning = MeaningOf(taken->number);
  return Status();
}

// The counter keeps a wake-up made before Wait begins, so none is lost.
void DaemonSignals::Wake() {
  if (m_wakeFd < 0) return;
  const uint64_t one = 1;
  // Full (2^64 - 2 wake-ups pending) or closed: a wake-up is pending either way.
  if (::write(m_wakeFd, &one, sizeof(one)) < 0) return;
}

DaemonSignal DaemonSignals::MeaningOf(int number) {
  if (IsIn(number, kStopSignals, sizeof(kStopSignals) / sizeof(kStopSignals[0]))) return DaemonSignal::kStop;
  switch (number) {
    case SIGHUP:
      return DaemonSignal::kHangUp;
    case SIGUSR1:
      return DaemonSignal::kReport;
    case SIGUSR2:
      return DaemonSignal::kReload;
    default:
      break;
  }
  if (IsIn(number, kIgnoredSignals, sizeof(kIgnoredSignals) / sizeof(kIgnoredSignals[0])) ||
      (number >= SIGRTMIN && number <= SIGRTMAX)) {
    return DaemonSignal::kIgnore;
  }
  return DaemonSignal::kNone;
}

const char* DaemonSignals::NameOf(int number) {
  switch (number) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGTERM:
      return "SIGTERM";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGALRM:
      return "SIGALRM";
    case SIGPWR:
      return "SIGPWR";
    case SIGXCPU:
      return "SIGXCPU";
    case SIGTSTP:
      return "SIGTSTP";
    default:
      break;
  }
  // One buffer per thread, overwritten by its next unnamed signal: 26 gives "signal 26".
  static thread_local char text[24];
  std::snprintf(text, sizeof(text), "signal %d", number);
  return text;
}

}  // namespace platform
