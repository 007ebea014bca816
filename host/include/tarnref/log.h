// Test and tool access to the reference logging library (tarn/tarn_log.h).
//
// The level configuration has the syntax of TARN_LOG_LEVEL: one number for every
// module ("3"), or "Module Name=N" pairs separated by ';' ("Plugin Realtime Cache=4;
// Util COMMON=1"), modules not named at 0. Empty or unparsable means 0 everywhere; in
// the pair form each malformed pair is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tarn/tarn_types.h"

namespace tarnref {

// One record as Log_Flush received it.
struct LogEntry {
  std::u16string module;
  uint32_t level = 0;
  std::u16string file;
  uint32_t line = 0;
  std::u16string text;
};

// The UTF-8 line written for a record, without the line end:
// "L<level> [<module>] <file>:<line> <text>". A fixed format: support tools parse it
// (the command-line host writes its UTC time before it), so it changes only with them.
TARN_API std::string FormatLogLine(const LogEntry& entry);

// Overrides TARN_LOG_LEVEL until ClearLogLevels; same syntax.
TARN_API void SetLogLevels(const std::string& configuration);
TARN_API void ClearLogLevels();

// TARN_LOG_LEVEL is read at the first level test and TARN_LOG_FILE when the log file
// opens; after a change of either, call this: the levels are read again at the next
// level test, and the open log file is closed (it reopens at the next record), so that
// a test may also delete or read it, which Windows refuses while it is open.
TARN_API void ReloadLogSettings();

// While set, called with every flushed record on the flushing thread, before the record
// is captured or written and without any lock of the logging library held: a test may
// block in it to hold a caller in place. An empty function removes the hook.
TARN_API void SetLogHook(std::function<void(const LogEntry&)> hook);

// While it exists, receives every flushed record. With Mode::kInstead (the default)
// no line reaches the file or stderr while any such capture exists; with kAlsoWrite
// the lines are written as usual. Captures may nest and may be used from any thread.
class TARN_API LogCapture {
 public:
  enum class Mode { kInstead, kAlsoWrite };

  explicit LogCapture(Mode mode = Mode::kInstead);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  Mode GetMode() const { return m_mode; }
  std::vector<LogEntry> Entries() const;
  std::vector<std::u16string> Texts() const;
  void Clear();

  // Called by the logging library.
  void Add(const LogEntry& entry);

 private:
  const Mode m_mode;
  mutable std::mutex m_mutex;
  std::vector<LogEntry> m_entries;  // GUARDED_BY(m_mutex)
};

}  // namespace tarnref
