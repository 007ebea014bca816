// The host's log records on their way out: every thread puts its records into a bounded
// ring and goes on (a full ring drops the record and counts it), and one thread writes
// them where they go. A reader, worker or timer thread that answers the kernel never
// waits on the journal or a disk: a blocked log would hold every open on the machine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtsonaccess {

// One record: the host's own (module empty) or the plug-in's, at journald's level.
struct LogRecord {
  int level = 6;
  std::string text;  // the line without its end
  bool plugin = false;
};

class LogRing {
 public:
  using Writer = std::function<void(const LogRecord&)>;

  explicit LogRing(size_t capacity);
  ~LogRing();  // drains and joins
  LogRing(const LogRing&) = delete;
  LogRing& operator=(const LogRing&) = delete;

  // The thread that writes, with the writer it calls (never on a putting thread).
  void Start(Writer writer);
  // Never waits on the writer; false when the ring was full and the record dropped.
  bool Put(LogRecord record);
  // Every record put so far is written when this returns (or the ring stopped).
  void Flush();
  // Drains what is left and joins the thread. Once.
  void Stop();

  uint64_t Dropped() const { return m_dropped.load(std::memory_order_relaxed); }

 private:
  void Drain();

  const size_t m_capacity;
  Writer m_writer;
  std::mutex m_mutex;
  std::condition_variable m_signal;
  std::condition_variable m_written;
  std::vector<LogRecord> m_records;  // GUARDED_BY(m_mutex)
  uint64_t m_put = 0;                // GUARDED_BY(m_mutex)
  uint64_t m_done = 0;               // GUARDED_BY(m_mutex)
  bool m_running = false;            // GUARDED_BY(m_mutex): the thread drains
  bool m_stopping = false;           // GUARDED_BY(m_mutex)
  uint64_t m_droppedSaid = 0;        // the drainer's
  std::atomic<uint64_t> m_dropped{0};
  std::thread m_thread;
};

}  // namespace rtsonaccess
