// What a program run as a system service needs from the system: the service manager's
// notifications (readiness, watchdog keep-alives, status, stopping) through its
// notification socket, whether a process still runs, and a file read only when this
// user or the administrator owns it. POSIX backend only (systemd's plain protocol, no
// library): elsewhere nothing is built, nor the on-access host that uses it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "platform/status.h"

namespace platform {

// Where the service manager listens, as it tells the process through its environment.
struct ServiceManagerLink {
  // NOTIFY_SOCKET: a socket path, or an abstract name written with a leading '@';
  // empty: no service manager listens.
  std::string socket;
  // WATCHDOG_USEC, when WATCHDOG_PID is unset or names this process; 0: no watchdog.
  uint64_t watchdogUs = 0;
};

// The link from NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID; malformed values are none.
ServiceManagerLink ServiceManagerFromEnvironment();

// True when $JOURNAL_STREAM names the device and inode of standard error: the service
// manager connected it to the journal, which reads level prefixes ("<3>").
bool StandardErrorIsJournal();

// Sends notifications to the manager, one datagram of "KEY=VALUE" lines each. Without
// a socket it sends nothing and says so: a program run by hand is no service.
class ServiceNotifier {
 public:
  explicit ServiceNotifier(ServiceManagerLink link);
  ~ServiceNotifier();
  ServiceNotifier(const ServiceNotifier&) = delete;
  ServiceNotifier& operator=(const ServiceNotifier&) = delete;

  bool Enabled() const { return !m_link.socket.empty(); }
  // How often the watchdog wants WATCHDOG=1 at the latest; 0: never.
  uint64_t WatchdogUs() const { return m_link.watchdogUs; }
  // Fails when nobody listens (kNotFound, about NOTIFY_SOCKET), when the socket could
  // not be made or the send failed (about the socket's name).
  Status Notify(const std::string& lines);

 private:
  ServiceManagerLink m_link;
  int m_socket = -1;
  Status m_socketFailure;  // why there is no socket, when a name was given
};

// What the callers tell apart; *failure says more (no access for another user's file
// and the system's refusal alike, hence the enum).
enum class OwnFileRead {
  kOk,
  kMissing,       // nothing at the path
  kNotAFile,      // a folder, link, FIFO, device or socket
  kForeignOwner,  // owned by a user other than this one and the administrator
  kFailed,        // the system refused, or larger than maxBytes
};

// The whole file (at most maxBytes), opened without following a link at the name and
// examined through the descriptor: a regular file of this user or the administrator.
// *failure, when given, is set for every outcome but kOk and names the path.
OwnFileRead ReadOwnFile(const std::u16string& path, size_t maxBytes, std::string* content, Status* failure = nullptr);

}  // namespace platform
