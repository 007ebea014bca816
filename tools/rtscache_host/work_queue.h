// The work of one pass, shared by the scanner threads: folders to list and files to
// scan. Files go first, so that the queue holds about one folder's listing at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace rtshost {

struct WorkItem {
  std::u16string path;
  bool folder = false;
};

class WorkQueue {
 public:
  void Push(WorkItem item);
  // The next item, waiting while others may still add some; false when all work is
  // done. Every item taken must be followed by Done().
  bool Next(WorkItem* item);
  void Done();
  // Drops what is queued and lets Next answer false from now on: the items in hand are
  // finished, no new one is taken.
  void Stop();

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<WorkItem> m_files;    // GUARDED_BY(m_mutex)
  std::deque<WorkItem> m_folders;  // GUARDED_BY(m_mutex)
  size_t m_busy = 0;               // GUARDED_BY(m_mutex): items taken, not yet done
  bool m_stopped = false;          // GUARDED_BY(m_mutex)
};

}  // namespace rtshost
