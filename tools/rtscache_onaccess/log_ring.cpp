/*
 * Moves log records from many threads to one writing thread through a bounded buffer. Put appends
 * under the mutex and wakes Drain, which swaps the whole batch out, writes it unlocked, then
 * raises m_done so that Flush can see the progress. Records are accepted only between Start and
 * Stop, and Stop lets Drain empty the buffer before it joins.
 */
#include "rtscache_onaccess/log_ring.h"

#include <utility>

namespace rtsonaccess {

LogRing::LogRing(size_t capacity) : m_capacity(capacity) { m_records.reserve(capacity); }

LogRing::~LogRing() { Stop(); }

void LogRing::Start(Writer writer) {
  m_writer = std::move(writer);
  std::lock_guard<std::mutex> guard(m_mutex);
  m_running = true;
  m_thread = std::thread([this] { Drain(); });
}

bool LogRing::Put(LogRecord record) {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_records.size() >= m_capacity || !m_running || m_stopping) {
      m_dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    m_records.push_back(std::move(record));
    ++m_put;
  }
  m_signal.notify_one();
  return true;
}

void LogRing::Flush() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // m_put counts accepted records only, so a dropped one is not waited for; fixing the target here
  // keeps records put later from prolonging the wait.
  const uint64_t target = m_put;
  m_written.wait(lock, [this, target] { return m_done >= target || !m_running; });
}

void LogRing::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_running || m_stopping) return;
    m_stopping = true;
  }
  m_signal.notify_one();
  m_thread.join();
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_running = false;
  }
  m_written.notify_all();
}

void LogRing::Drain() {
  std::vector<LogRecord> taken;
  taken.reserve(m_capacity);
  for (;;) {
    bool last = false;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_signal.wait(lock, [this] { return !m_records.empty() || m_stopping; });
      // Both vectors keep the capacity reserved for them, so a later push_back under the lock need
      // not grow one.
      taken.swap(m_records);
      last = m_stopping;
    }
    // Written with no lock held: a slow journal delays this thread alone.
    for (const LogRecord& record : taken) m_writer(record);
    const uint64_t dropped = m_dropped.load(std::memory_order_relaxed);
    if (dropped != m_droppedSaid) {
      LogRecord note;
      note.level = 4;
      // With 7 dropped in all and 5 already reported, the note says 2.
      note.text = "log: " + std::to_string(dropped - m_droppedSaid) +
                  " records dropped (they came faster than they could be written)";
      m_writer(note);
      m_droppedSaid = dropped;
    }
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_done += taken.size();
    }
    m_written.notify_all();
    taken.clear();
    if (last) {
      std::lock_guard<std::mutex> guard(m_mutex);
      if (m_records.empty()) return;
    }
  }
}

}  // namespace rtsonaccess
