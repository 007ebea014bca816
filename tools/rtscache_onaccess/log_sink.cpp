/*
 * Sends a plug-in record to the log file when one is open, and then every record to the error
 * stream with a level prefix (journal), or the host's own alone as plain text (console). File and
 * streams have separate locks, so a Reopen does not hold up others who write the console.
 */
#include "rtscache_onaccess/log_sink.h"

#include "platform/clock.h"

namespace rtsonaccess {

namespace {

constexpr char kProgram[] = "rtscache-onaccess";

}  // namespace

// Turns the scale round: the plug-in's 5 becomes 3 and its 2 becomes 6. Below 2 gives 7, and a
// level above 5 counts as an error.
int JournalLevelOfPlugin(uint32_t pluginLevel) {
  switch (pluginLevel) {
    case 5:
      return 3;
    case 4:
      return 4;
    case 3:
      return 5;
    case 2:
      return 6;
    default:
      return pluginLevel > 5 ? 3 : 7;
  }
}

LogSink::LogSink(LogTarget target, std::ostream& console, std::ostream& errors)
    : m_target(target), m_console(console), m_errors(errors) {}

bool LogSink::OpenFile(const std::u16string& path) {
  std::lock_guard<std::mutex> guard(m_fileLock);
  // The path is kept even when the open fails, so a later Reopen tries it again.
  m_path = path;
  m_fileOpen = m_file.Open(path).IsOk();
  return m_fileOpen;
}

bool LogSink::HasFile() const {
  std::lock_guard<std::mutex> guard(m_fileLock);
  return !m_path.empty();
}

bool LogSink::Reopen() {
  std::lock_guard<std::mutex> guard(m_fileLock);
  if (m_path.empty()) return true;
  m_file.Close();
  m_fileOpen = m_file.Open(m_path).IsOk();
  return m_fileOpen;
}

void LogSink::Write(const LogRecord& record) {
  if (record.plugin) {
    std::lock_guard<std::mutex> guard(m_fileLock);
    if (m_fileOpen) {
      const std::string line = platform::UtcNowText("%Y-%m-%dT%H:%M:%SZ ") + record.text + "\n";
      m_file.Append(line.data(), line.size());
    }
  }
  if (m_target == LogTarget::kJournal) {
    // One write a line: journald takes a line whole.
    const std::string line = "<" + std::to_string(record.level) + ">" + record.text + "\n";
    std::lock_guard<std::mutex> guard(m_consoleLock);
    m_errors << line << std::flush;
    return;
  }
  if (record.plugin) return;
  std::lock_guard<std::mutex> guard(m_consoleLock);
  (record.level <= 3 ? m_errors : m_console) << kProgram << ": " << record.text << "\n" << std::flush;
}

}  // namespace rtsonaccess
