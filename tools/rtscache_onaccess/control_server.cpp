/*
 * Serves the control socket from one thread that polls the listener, a wake event and its open
 * connections. Step moves a connection from reading its request to waiting for the main loop to
 * writing the answer, and a refused or bad request goes straight to writing. Jobs cross to the
 * main loop through a queue under the job lock: NextJob takes one, Finish stores its answer and
 * wakes the thread. The connection list belongs to the thread alone and needs no lock.
 */
#include "rtscache_onaccess/control_server.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace rtsonaccess {

namespace {

using Clock = std::chrono::steady_clock;

std::string PeerText(const platform::PeerCredentials& peer) {
  return "uid " + std::to_string(peer.user) + ", pid " + std::to_string(peer.process);
}

}  // namespace

// One peer from accept to close. The deadline is that of the current state and is set anew at each
// change of state; the job is set only once a request has been queued.
struct ControlServer::Connection {
  enum class State { kReading, kWaiting, kWriting };

  platform::LocalConnection socket;
  platform::PeerCredentials peer;
  State state = State::kReading;
  Clock::time_point deadline;
  std::string in;
  std::string out;
  size_t written = 0;
  std::shared_ptr<ControlJob> job;

  // Valid from any state: the write restarts at the first byte and gets its own deadline, whatever
  // was left of the one before.
  void Answer(std::string line, int answerMs) {
    out = std::move(line);
    written = 0;
    state = State::kWriting;
    deadline = Clock::now() + std::chrono::milliseconds(answerMs);
  }
};

ControlServer::ControlServer() = default;

ControlServer::~ControlServer() { Stop(); }

void ControlServer::Log(int level, const std::string& line) const {
  if (m_config.log) m_config.log(level, line);
}

platform::Status ControlServer::Start(ControlConfig config) {
  m_config = std::move(config);
  // Without the wake event neither Finish nor Stop could interrupt the poll, so nothing is
  // started.
  if (!m_wake.IsOpen()) return platform::Status(platform::StatusCode::kIoError, u"eventfd");
  platform::Status listening = m_listener.Listen(m_config.folder, kControlSocketName, 64);
  if (!listening.IsOk()) return listening;
  m_thread = std::thread([this] { Loop(); });
  return platform::Status::Ok();
}

void ControlServer::Stop() {
  // Covers a server never started, a failed Start and a second call, such as the destructor's
  // after an explicit Stop.
  if (!m_thread.joinable()) return;
  m_stopping.store(true);
  m_wake.Set();
  // The thread polls the listener's descriptor, so the listener is closed only after the join.
  m_thread.join();
  m_listener.Close();
  std::lock_guard<std::mutex> guard(m_jobLock);
  m_jobs.clear();
}

std::shared_ptr<ControlJob> ControlServer::NextJob() {
  std::lock_guard<std::mutex> guard(m_jobLock);
  while (!m_jobs.empty()) {
    std::shared_ptr<ControlJob> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    // A job whose peer has already been told it ran out of time is dropped here, so it is not run
    // behind the peer's back.
    if (!job->abandoned) return job;
  }
  return nullptr;
}

// The job is shared, so finishing one whose connection has gone is harmless: the answer is just
// not read. The wake comes after the lock is released, and the thread then finds done set.
void ControlServer::Finish(const std::shared_ptr<ControlJob>& job, std::string answer) {
  {
    std::lock_guard<std::mutex> guard(m_jobLock);
    job->answer = std::move(answer);
    job->done = true;
  }
  m_wake.Set();
}

void ControlServer::Refuse(Connection& connection, const std::string& why) {
  m_counters.refusedPeers.fetch_add(1, std::memory_order_relaxed);
  Log(kLogWarning, "control socket: refused " + PeerText(connection.peer) + ": " + why);
  connection.Answer(ErrorLine("not permitted: " + why), m_config.answerMs);
}

// Takes connections until the listener has none left or reports an error.
void ControlServer::Accept() {
  for (;;) {
    platform::LocalConnection socket;
    const platform::Status accepted = m_listener.Accept(&socket);
    if (!accepted.IsOk() || !socket.IsOpen()) return;
    if (m_connections.size() >= m_config.connections) {
      // Full: those whose peers are gone make room first (their ends may not have been
      // seen yet).
      std::vector<std::unique_ptr<Connection>> kept;
      for (auto& held : m_connections) {
        // A reading connection is stepped as if readable, so that a closed peer shows as an ended
        // read. Waiting and writing ones are kept without a step.
        if (held->state != Connection::State::kReading || Step(*held, true, false, false)) {
          kept.push_back(std::move(held));
        }
      }
      m_connections = std::move(kept);
    }
    if (m_connections.size() >= m_config.connections) {
      // Closed unread: the peer sees its connection end.
      m_counters.dropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    m_counters.accepted.fetch_add(1, std::memory_order_relaxed);
    auto connection = std::make_unique<Connection>();
    connection->socket = std::move(socket);
    connection->deadline = Clock::now() + std::chrono::milliseconds(m_config.requestMs);
    if (!connection->socket.Peer(&connection->peer).IsOk()) {
      Refuse(*connection, "its credentials cannot be read");
    } else if (!m_config.rules.AllowsAny(connection->peer.user)) {
      Refuse(*connection, "no command class allows this user");
    }
    // A refused connection is kept as well: it is in the writing state and closes once the peer
    // has its reason.
    m_connections.push_back(std::move(connection));
  }
}

// Called for each polled connection on every turn, with or without an event, since deadlines and
// finished jobs are noticed only here. Returning false makes the caller drop the connection, which
// closes it.
bool ControlServer::Step(Connection& connection, bool readable, bool writable, bool broken) {
  const Clock::time_point now = Clock::now();
  switch (connection.state) {
    case Connection::State::kReading: {
      if (readable || broken) {
        char buffer[1024];
        size_t got = 0;
        bool ended = false;
        // An end that comes together with bytes is no loss yet: they may complete the line, and a
        // peer that shut only its sending side still gets its answer.
        if (!connection.socket.Read(buffer, sizeof(buffer), &got, &ended).IsOk() || (ended && got == 0)) {
          m_counters.dropped.fetch_add(1, std::memory_order_relaxed);
          return false;
        }
        connection.in.append(buffer, got);
      }
      // Only the first line counts; bytes after its line end are ignored.
      const size_t end = connection.in.find('\n');
      if (end == std::string::npos) {
        // Four full reads of 1024 bytes without a line end make 4096, and the request is refused
        // instead of growing further.
        if (connection.in.size() >= kControlLineLimit) {
          m_counters.dropped.fetch_add(1, std::memory_order_relaxed);
          connection.Answer(
              ErrorLine("the request line is longer than " + std::to_string(kControlLineLimit) + " bytes"),
              m_config.answerMs);
        } else if (now >= connection.deadline) {
          m_counters.dropped.fetch_add(1, std::memory_order_relaxed);
          connection.Answer(ErrorLine("no request line within " + std::to_string(m_config.requestMs) + " ms"),
                            m_config.answerMs);
        }
        return true;
      }
      std::string line = connection.in.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto job = std::make_shared<ControlJob>();
      std::string error;
      if (!ParseRequest(line, &job->request, &error)) {
        connection.Answer(ErrorLine(error), m_config.answerMs);
        return true;
      }
      const CommandClass commandClass = ClassOf(job->request.command);
      // Accept checked only that some class allows the user; which class is needed is known once
      // the command is parsed.
      if (!m_config.rules.Allows(commandClass, connection.peer.user)) {
        Refuse(connection, std::string("this user may not use commands of ") + ClassName(commandClass));
        return true;
      }
      job->peer = connection.peer;
      {
        std::lock_guard<std::mutex> guard(m_jobLock);
        // The queue holds jobs not yet taken, so the one being run does not count. With queuedJobs
        // at 8, a request that finds 8 waiting is turned away.
        if (m_jobs.size() >= m_config.queuedJobs) {
          connection.Answer(ErrorLine("busy: " + std::to_string(m_jobs.size()) + " requests wait already"),
                            m_config.answerMs);
          return true;
        }
        m_jobs.push_back(job);
      }
      connection.job = std::move(job);
      connection.state = Connection::State::kWaiting;
      connection.deadline = now + std::chrono::milliseconds(m_config.commandMs);
      // Called after the job is queued and the lock released, so the main loop finds the job and
      // can take the lock at once.
      if (m_config.wakeMain) m_config.wakeMain();
      return true;
    }
    case Connection::State::kWaiting: {
      std::string answer;
      {
        std::lock_guard<std::mutex> guard(m_jobLock);
        // Tested before the deadline, so an answer that arrives just in time is still sent.
        if (connection.job->done) {
          answer = std::move(connection.job->answer);
        } else if (now >= connection.deadline || m_stopping.load()) {
          // Set under the lock that NextJob holds when it reads it, so a job still queued is
          // skipped for certain. Stopping ends the wait here too, without the deadline having
          // passed.
          connection.job->abandoned = true;
          answer =
              ErrorLine(connection.job->request.name + " did not finish within " + std::to_string(m_config.commandMs) +
                        " ms (when it has begun, it goes on; the log says how it ended)");
        }
      }
      if (!answer.empty()) connection.Answer(std::move(answer), m_config.answerMs);
      return true;
    }
    case Connection::State::kWriting: {
      // A broken connection is written to as well, so that the failed write ends it.
      if (writable || broken) {
        size_t put = 0;
        const platform::Status wrote = connection.socket.Write(connection.out.data() + connection.written,
                                                               connection.out.size() - connection.written, &put);
        if (!wrote.IsOk()) {
          m_counters.dropped.fetch_add(1, std::memory_order_relaxed);  // gone mid-answer
          return false;
        }
        // A write may take only part: after 300 of 1000 bytes the next one starts at byte 300.
        connection.written += put;
        if (connection.written == connection.out.size()) {
          m_counters.answered.fetch_add(1, std::memory_order_relaxed);
          return false;
        }
      }
      if (now >= connection.deadline) {
        m_counters.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      return true;
    }
  }
  return false;
}

void ControlServer::Loop() {
  std::vector<platform::PollEntry> entries;
  for (;;) {
    const bool stopping = m_stopping.load();
    // Once stopping, no new connections; those waiting get their answers (or their
    // deadlines) first.
    if (stopping && m_connections.empty()) return;
    entries.clear();
    // The order is relied on below: wake event first, then the listener unless stopping, then the
    // connections in the order of m_connections.
    entries.push_back({m_wake.Descriptor(), true, false});
    if (!stopping) entries.push_back({m_listener.Descriptor(), true, false});
    // The poll lasts about a second at most, or until the earliest deadline when that comes first.
    Clock::time_point soonest = Clock::now() + std::chrono::seconds(1);
    for (const auto& connection : m_connections) {
      platform::PollEntry entry;
      entry.descriptor = connection->socket.Descriptor();
      entry.wantRead = connection->state == Connection::State::kReading;
      entry.wantWrite = connection->state == Connection::State::kWriting;
      entries.push_back(entry);
      soonest = std::min(soonest, connection->deadline);
    }
    // The cast cuts off fractions, so 0.4 ms left would become 0 and the loop would spin until the
    // deadline; the added 1 makes it wait past it. A deadline already gone gives a negative
    // number, raised to 0 below.
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count() + 1;
    if (!platform::Poll(&entries, static_cast<int>(std::max<int64_t>(0, waitMs))).IsOk()) {
      Log(kLogError, "control socket: poll failed; the socket is closed");
      return;
    }
    // Cleared before the connections are stepped: a Finish that comes later sets it again, and the
    // next poll returns at once.
    if (entries[0].readable) m_wake.Clear();
    const size_t first = stopping ? 1 : 2;
    // The connections polled, before any accepted now.
    std::vector<std::unique_ptr<Connection>> kept;
    for (size_t i = 0; i < m_connections.size(); ++i) {
      const platform::PollEntry& entry = entries[first + i];
      if (Step(*m_connections[i], entry.readable, entry.writable, entry.broken)) {
        kept.push_back(std::move(m_connections[i]));
      }
    }
    m_connections = std::move(kept);
    // Last, because Accept changes m_connections, whose positions must match the polled entries
    // until the loop above is done.
    if (!stopping && entries[1].readable) Accept();
  }
}

}  // namespace rtsonaccess
