/*
 * Shares work between threads and detects its end: nothing more can come once both deques are
 * empty and m_busy is zero, provided that new items are pushed only by threads holding one.
 */
#include "rtscache_host/work_queue.h"

namespace rtshost {

void WorkQueue::Push(WorkItem item) {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    (item.folder ? m_folders : m_files).push_back(std::move(item));
  }
  m_changed.notify_one();
}

bool WorkQueue::Next(WorkItem* item) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The first items must be queued before any thread gets here, and an item's follow-up work
  // pushed before its Done(), or m_busy == 0 ends the work early.
  m_changed.wait(lock, [this] { return m_stopped || !m_files.empty() || !m_folders.empty() || m_busy == 0; });
  std::deque<WorkItem>& source = !m_files.empty() ? m_files : m_folders;
  if (m_stopped || source.empty()) {
    // Nothing queued and nobody busy: nothing more can come.
    lock.unlock();
    m_changed.notify_all();
    return false;
  }
  *item = std::move(source.front());
  source.pop_front();
  ++m_busy;
  return true;
}

void WorkQueue::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stopped = true;
    m_files.clear();
    m_folders.clear();
  }
  m_changed.notify_all();
}

void WorkQueue::Done() {
  bool idle = false;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    --m_busy;
    idle = m_busy == 0 && m_files.empty() && m_folders.empty();
  }
  if (idle) m_changed.notify_all();
}

}  // namespace rtshost
