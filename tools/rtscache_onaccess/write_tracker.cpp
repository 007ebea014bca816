/*
 * Numbers reported writes under one mutex and compares them with the number a scan took from Now,
 * so a write that lands during a scan keeps its file pending.
 */
#include "rtscache_onaccess/write_tracker.h"

namespace rtsonaccess {

uint64_t WriteTracker::Now() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_sequence;
}

bool WriteTracker::Written(const std::u16string& path, bool modified, bool closes, bool* full) {
  std::lock_guard<std::mutex> guard(m_mutex);
  *full = false;
  auto found = m_files.find(path);
  if (found == m_files.end()) {
    // The new path is still added below, so the map exceeds the limit until Clear; a path already
    // tracked never sets *full.
    if (m_files.size() >= m_limit) *full = true;
    found = m_files.emplace(path, Entry()).first;
  }
  Entry& entry = found->second;
  const bool opens = !entry.sessionOpen;
  entry.lastWrite = ++m_sequence;
  entry.sessionOpen = modified && !closes;
  return opens;
}

bool WriteTracker::Pending(const std::u16string& path) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  const auto found = m_files.find(path);
  return found != m_files.end() && found->second.lastWrite > found->second.coveredUpTo;
}

bool WriteTracker::Covered(const std::u16string& path, uint64_t since) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const auto found = m_files.find(path);
  if (found == m_files.end()) return true;
  Entry& entry = found->second;
  // With since 5, a write numbered 6 leaves the file pending, while one numbered 5 is covered.
  if (entry.lastWrite > since) return false;
  // A writer that still holds the file open reopens no session on its next write.
  if (entry.sessionOpen) {
    entry.coveredUpTo = since;
  } else {
    m_files.erase(found);
  }
  return true;
}

void WriteTracker::Clear() {
  std::lock_guard<std::mutex> guard(m_mutex);
  // m_sequence is not reset, so a number taken before Clear stays below that of any later write.
  m_files.clear();
}

size_t WriteTracker::Size() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_files.size();
}

}  // namespace rtsonaccess
