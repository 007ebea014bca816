// A service manager's end of the notification protocol, for tests: an AF_UNIX datagram
// socket bound at a path or an abstract name ('@' first), as NOTIFY_SOCKET names it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

namespace onaccesstest {

class NotifyListener {
 public:
  explicit NotifyListener(std::string name) : m_name(std::move(name)) {
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_socket < 0 || m_name.size() >= sizeof(address.sun_path)) return;
    std::memcpy(address.sun_path, m_name.data(), m_name.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_name.size());
    if (m_name[0] == '@') {
      address.sun_path[0] = '\0';
    } else {
      ++length;
      ::unlink(m_name.c_str());
    }
    m_bound = ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  }
  ~NotifyListener() {
    if (m_socket >= 0) ::close(m_socket);
    if (m_bound && m_name[0] != '@') ::unlink(m_name.c_str());
  }
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;

  bool Bound() const { return m_bound; }
  const std::string& Name() const { return m_name; }

  // The next datagram, or empty when none came within timeoutMs.
  std::string Receive(int timeoutMs) {
    pollfd ready{m_socket, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) != 1) return std::string();
    char buffer[4096];
    const ssize_t got = ::recv(m_socket, buffer, sizeof(buffer), 0);
    return got <= 0 ? std::string() : std::string(buffer, static_cast<size_t>(got));
  }

  // Datagrams until one holds the line (true), or none came within timeoutMs of the
  // last (false). *before gets the ones that did not.
  bool WaitFor(const std::string& line, int timeoutMs, std::string* before = nullptr) {
    for (;;) {
      const std::string message = Receive(timeoutMs);
      if (message.empty()) return false;
      if (("\n" + message + "\n").find("\n" + line + "\n") != std::string::npos) return true;
      if (before != nullptr) *before += message + "\n";
    }
  }

 private:
  std::string m_name;
  int m_socket = -1;
  bool m_bound = false;
};

}  // namespace onaccesstest
