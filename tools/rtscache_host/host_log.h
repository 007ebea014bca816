// The log records of the reference host's logging library during a run go to a file
// of the host's (appended, one line per record as the library formats them) instead of
// standard error, where the plug-in's always-written records would mix with the
// host's own output.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file_io.h"
#include "tarnref/log.h"

namespace rtshost {

class HostLog {
 public:
  HostLog() = default;
  ~HostLog();
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;

  // False when the file cannot be opened; records then go where they went before.
  bool Open(const std::u16string& path);
  // Closes the file and opens it again by its name (after logrotate moved it away);
  // false when it cannot be opened, and records are then dropped until the next reopen.
  bool Reopen();
  uint64_t Records() const;

 private:
  void Write(const tarnref::LogEntry& entry);

  mutable std::mutex m_mutex;
  platform::AppendFile m_file;  // GUARDED_BY(m_mutex)
  std::u16string m_path;        // GUARDED_BY(m_mutex)
  uint64_t m_records = 0;       // GUARDED_BY(m_mutex)
  std::unique_ptr<tarnref::LogCapture> m_capture;
};

}  // namespace rtshost
