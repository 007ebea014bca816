// libclamav's own warnings and errors on the files the workers scan, as records of the
// host's log: through the log ring like every other record (a worker never writes a log
// itself), each after the file's name shown safely, as the found lines are.
//
// The file's content decides what libclamav says and how often: an archive of ten
// thousand broken members makes it say the same line ten thousand times, and a local
// user can write as many such files as they like. So each scan logs its first lines and
// counts the rest in one line at its end, and all scans together share a budget of lines
// (a burst, then a steady rate); what the budget holds back is counted, and said with
// the next line it lets through and at the stop. The records that matter (refusals, the
// host's own failures) are never crowded out of the ring or the journal by a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "rtscache_host/engine.h"

namespace rtsonaccess {

// A record of the host's log: its level (journald's) and line.
using EngineLogLine = std::function<void(int level, const std::string& line)>;

// Shared by every worker.
class EngineMessageLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr uint32_t kLinesPerScan = 3;
  static constexpr uint32_t kBurst = 60;
  static constexpr uint32_t kPerMinute = 60;

  explicit EngineMessageLog(EngineLogLine log);
  // Logs one line unless the budget is spent at `now` (then it is counted).
  void Put(int level, const std::string& line, Clock::time_point now);
  // The lines held back since the last one logged, said in one line; nothing if none.
  void SayHeldBack();
  uint64_t HeldBack() const;  // every line held back so far

 private:
  const EngineLogLine m_log;
  mutable std::mutex m_mutex;
  double m_tokens = kBurst;       // GUARDED_BY(m_mutex)
  Clock::time_point m_filled;     // GUARDED_BY(m_mutex): when m_tokens was counted
  bool m_started = false;         // GUARDED_BY(m_mutex)
  uint64_t m_heldBack = 0;        // GUARDED_BY(m_mutex)
  uint64_t m_heldBackUnsaid = 0;  // GUARDED_BY(m_mutex)
};

// One per worker: the messages of the scan in hand.
class ScanMessages final : public rtshost::EngineMessages {
 public:
  explicit ScanMessages(EngineMessageLog& log) : m_log(log) {}

  // The file about to be scanned; the name is kept until End.
  void Begin(const std::u16string& path);
  void Said(Severity severity, std::string_view text) override;
  // The lines of the scan beyond its first, said as one.
  void End();

 private:
  EngineMessageLog& m_log;
  const std::u16string* m_path = nullptr;
  std::string m_shown;  // the name as the log shows it, made at the first message
  uint32_t m_said = 0;
  int m_gravest = 0;  // the level of the gravest message beyond the first ones
};

}  // namespace rtsonaccess
