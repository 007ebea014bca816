// Where the host's log records go, written by the log ring's one thread.
//   journal (under systemd: $JOURNAL_STREAM names standard error, or --log-target
//     journal): every record on standard error after journald's level prefix ("<3>"
//     error, "<4>" warning, "<5>" notice, "<6>" information, "<7>" debug, as
//     sd-daemon.h describes), which the unit's StandardError=journal reads; the
//     plug-in's records keep their levels, mapped; a log file only with --log-file.
//   console: the host's own records on its output, the plug-in's in its log file
//     (WORK/plugin.log, or --log-file).
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/file_io.h"
#include "rtscache_onaccess/log_ring.h"

namespace rtsonaccess {

enum class LogTarget { kConsole, kJournal };

// The plug-in's levels (1 to 5, 5 the gravest) at journald's: its level 3 is routine
// (no cache file on a first run, each pattern version learnt), never an error.
int JournalLevelOfPlugin(uint32_t pluginLevel);

class LogSink {
 public:
  LogSink(LogTarget target, std::ostream& console, std::ostream& errors);

  // The plug-in's records are appended to the file as well; false when it cannot be
  // opened.
  bool OpenFile(const std::u16string& path);
  bool HasFile() const;
  // The file closed and opened again by its name (logrotate moved it); true without one.
  bool Reopen();
  void Write(const LogRecord& record);
  // Held by whoever else writes the console stream while records may come.
  std::mutex& ConsoleLock() { return m_consoleLock; }

 private:
  const LogTarget m_target;
  std::ostream& m_console;
  std::ostream& m_errors;
  std::mutex m_consoleLock;
  mutable std::mutex m_fileLock;
  platform::AppendFile m_file;  // GUARDED_BY(m_fileLock)
  std::u16string m_path;        // GUARDED_BY(m_fileLock)
  bool m_fileOpen = false;      // GUARDED_BY(m_fileLock)
};

}  // namespace rtsonaccess
