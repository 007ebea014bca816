/*
 * Collects log entries for as long as the object lives. The sink calls Add while holding its own
 * lock, so code holding m_mutex must not call into the sink.
 */
#include "log_sink.h"
#include "tarnref/log.h"

namespace tarnref {

LogCapture::LogCapture(Mode mode) : m_mode(mode) { detail::LogSink::Instance().AddCapture(this); }

// Waits for the sink's lock, so no write still uses this capture afterwards.
LogCapture::~LogCapture() { detail::LogSink::Instance().RemoveCapture(this); }

void LogCapture::Add(const LogEntry& entry) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.push_back(entry);
}

std::vector<LogEntry> LogCapture::Entries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries;
}

std::vector<std::u16string> LogCapture::Texts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::u16string> texts;
  texts.reserve(m_entries.size());
  for (const LogEntry& entry : m_entries) texts.push_back(entry.text);
  return texts;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
}

}  // namespace tarnref
