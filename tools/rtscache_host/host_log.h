// The log records of the reference host's logging library during a run go to a file
// of the host's (appended, one line per record as the library formats them) instead of
// standard error, where the plug-in's always-written records would mix with the
// host's own output.
#pragma once

#include <cstdint>
#include <functional>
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

  // Fails when the file cannot be opened or is refused (a link, a second name, another
  // user's); records then go where they went before.
  platform::Status Open(const std::u16string& path);
  // Instead of a file: each record handed to sink, on the thread that logged it (a host
  // whose threads must not wait on a disk queues it).
  void OpenSink(std::function<void(const tarnref::LogEntry&)> sink);
  uint64_t Records() const;

 private:
  void Write(const tarnref::LogEntry& entry);

  mutable std::mutex m_mutex;
  platform::AppendFile m_file;                           // GUARDED_BY(m_mutex)
  std::function<void(const tarnref::LogEntry&)> m_sink;  // set before the hook, then read only
  uint64_t m_records = 0;                                // GUARDED_BY(m_mutex)
  std::unique_ptr<tarnref::LogCapture> m_capture;
};

}  // namespace rtshost
