// Local stream sockets in a folder of the file system, for a daemon's control channel
// and its client. The folder is opened from the root without following a link at any
// level and the socket is reached through that descriptor, so a link swapped into the
// path never redirects it. Every descriptor is non-blocking: a caller waits in Poll,
// with its own deadlines. POSIX backend only (the on-access host that uses it is not
// built elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// Who is at the other end of a connection, as the kernel saw it connect.
struct PeerCredentials {
  int64_t process = -1;
  uint32_t user = UINT32_MAX;
  uint32_t group = UINT32_MAX;
};

// The effective user of this process.
uint32_t EffectiveUser();

class LocalConnection {
 public:
  LocalConnection() = default;
  explicit LocalConnection(int descriptor) : m_fd(descriptor) {}
  ~LocalConnection() { Close(); }
  LocalConnection(LocalConnection&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  LocalConnection& operator=(LocalConnection&& other) noexcept;
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }
  Status Peer(PeerCredentials* peer) const;
  // What is there now, up to size bytes: *got 0 and *ended false when nothing waits;
  // *ended when the peer closed its end.
  Status Read(void* data, size_t size, size_t* got, bool* ended);
  // As much as fits now (*put may be 0); a peer gone is a failure, never SIGPIPE.
  Status Write(const void* data, size_t size, size_t* put);
  void Close();

 private:
  int m_fd = -1;
};

class LocalListener {
 public:
  LocalListener() = default;
  ~LocalListener() { Close(); }
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // Creates the socket name in folder, for this user only (0600), and listens. A
  // socket left there by a process that no longer listens is replaced; kBusy when one
  // still answers, kExists when something else has the name.
  Status Listen(const std::u16string& folder, const std::u16string& name, int backlog);
  // A waiting connection in *connection (not open when none waits).
  Status Accept(LocalConnection* connection);
  int Descriptor() const { return m_fd; }
  // Stops listening and removes the name, when it is still this listener's socket.
  void Close();

 private:
  int m_fd = -1;
  int m_folder = -1;
  std::string m_name;
  uint64_t m_device = 0;
  uint64_t m_inode = 0;
};

// Connects to the socket name in folder. kNotFound when nothing is there; kNotAFile
// when something else is; kNoAccess when the socket belongs to a user other than this
// one and the administrator (it is not ours to trust) or the system refuses; kBusy when
// nobody listens (a stopped daemon's socket) or its queue is full.
Status ConnectLocal(const std::u16string& folder, const std::u16string& name, LocalConnection* connection);

// An event another thread sets to end a Poll (an eventfd).
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }
  void Set();
  void Clear();

 private:
  int m_fd = -1;
};

struct PollEntry {
  int descriptor = -1;
  bool wantRead = false;
  bool wantWrite = false;
  // Set by Poll:
  bool readable = false;
  bool writable = false;
  bool broken = false;  // hung up or in error: read or write to learn which
};

// Waits up to timeoutMs (negative: without end) until an entry is ready. An interrupted
// wait returns ok with nothing ready.
Status Poll(std::vector<PollEntry>* entries, int timeoutMs);

}  // namespace platform
