// The control socket's thread: takes connections, checks each peer, reads one request
// line within its bound and deadline, hands it to the main loop (which runs requests one
// at a time, never on a thread that answers the kernel) and writes the answer within a
// deadline. A peer that is slow, silent, too long or gone costs its own connection only;
// past a number of connections at once, new ones are closed at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/local_socket.h"
#include "platform/status.h"
#include "rtscache_onaccess/control_protocol.h"
#include "rtscache_onaccess/onaccess_daemon.h"

namespace rtsonaccess {

// A request for the main loop, and its answer.
struct ControlJob {
  ControlRequest request;
  platform::PeerCredentials peer;
  std::string answer;      // one JSON line; set by Finish
  bool done = false;       // guarded by the server's job lock
  bool abandoned = false;  // the peer's deadline passed first: not run when not yet begun
};

struct ControlConfig {
  std::u16string folder;  // the working folder
  PeerRules rules;
  std::function<void()> wakeMain;  // a job waits
  DaemonLog log;
  int requestMs = 5000;   // for the whole request line
  int commandMs = 30000;  // for the main loop's answer
  int answerMs = 5000;    // for the peer to take the answer
  size_t connections = 16;
  size_t queuedJobs = 8;
};

struct ControlCounters {
  std::atomic<uint64_t> accepted{0};
  std::atomic<uint64_t> refusedPeers{0};  // users no class allows, or not this command's
  std::atomic<uint64_t> dropped{0};       // too many at once, too slow, too long, gone mid-answer
  std::atomic<uint64_t> answered{0};
};

class ControlServer {
 public:
  ControlServer();
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Listens on WORK/control.sock and starts the thread.
  platform::Status Start(ControlConfig config);
  // Answers still being written get their deadline; then the socket goes.
  void Stop();

  // The main loop's: the next job to run, or none.
  std::shared_ptr<ControlJob> NextJob();
  void Finish(const std::shared_ptr<ControlJob>& job, std::string answer);

  const ControlCounters& Counters() const { return m_counters; }

 private:
  struct Connection;
  void Loop();
  void Accept();
  // False when the connection is done with.
  bool Step(Connection& connection, bool readable, bool writable, bool broken);
  void Refuse(Connection& connection, const std::string& why);
  void Log(int level, const std::string& line) const;

  ControlConfig m_config;
  platform::LocalListener m_listener;
  platform::WakeEvent m_wake;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  ControlCounters m_counters;
  std::vector<std::unique_ptr<Connection>> m_connections;  // the thread's

  std::mutex m_jobLock;
  std::deque<std::shared_ptr<ControlJob>> m_jobs;  // GUARDED_BY(m_jobLock)
};

}  // namespace rtsonaccess
