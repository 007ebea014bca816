// Where flushed records go: the live captures, then (unless a capture takes them
// instead) one line each to TARN_LOG_FILE, or stderr when it is unset or empty.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/append_file.h"
#include "tarnref/log.h"

namespace tarnref::detail {

class LogSink {
 public:
  // Never destroyed: records may still be logged from static destructors.
  static LogSink& Instance();

  int32_t Write(const LogEntry& entry);
  void AddCapture(LogCapture* capture);
  void RemoveCapture(LogCapture* capture);
  void CloseFile();

 private:
  LogSink() = default;
  // REQUIRES: m_mutex held.
  int32_t WriteLine(const std::string& line);

  // Lock order: m_mutex, then a capture's own lock.
  std::mutex m_mutex;
  std::vector<LogCapture*> m_captures;  // GUARDED_BY(m_mutex)
  base::AppendFile m_file;              // GUARDED_BY(m_mutex); a link at the name is refused
  std::string m_fileName;               // GUARDED_BY(m_mutex), the name m_file was opened with
};

}  // namespace tarnref::detail
