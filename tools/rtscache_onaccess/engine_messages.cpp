#include "rtscache_onaccess/engine_messages.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace rtsonaccess {

namespace {

// What libclamav says on a scan is about the file's content (a broken archive, a header
// that lies), not about the host: a warning at most, never the host's own error level,
// which says the operator must act.
constexpr int kLevelOfError = 4;
constexpr int kLevelOfWarning = 5;
constexpr int kLevelNone = 8;

std::string HeldBackLine(uint64_t heldBack) {
  return "libclamav: " + std::to_string(heldBack) + " messages on scanned files held back (more than " +
         std::to_string(EngineMessageLog::kPerMinute) + " a minute)";
}

}  // namespace

EngineMessageLog::EngineMessageLog(EngineLogLine log) : m_log(std::move(log)) {}

void EngineMessageLog::Put(int level, const std::string& line, Clock::time_point now) {
  uint64_t heldBack = 0;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_started) {
      m_started = true;
      m_filled = now;
    } else if (now > m_filled) {
      const double minutes = std::chrono::duration<double, std::ratio<60>>(now - m_filled).count();
      m_tokens = std::min<double>(kBurst, m_tokens + minutes * kPerMinute);
      m_filled = now;
    }
    if (m_tokens < 1) {
      ++m_heldBack;
      ++m_heldBackUnsaid;
      return;
    }
    m_tokens -= 1;
    heldBack = std::exchange(m_heldBackUnsaid, 0);
  }
  // Outside the lock: the log is the ring's, which never waits, but is not ours to hold.
  if (heldBack != 0) m_log(kLevelOfError, HeldBackLine(heldBack));
  m_log(level, line);
}

void EngineMessageLog::SayHeldBack() {
  uint64_t heldBack = 0;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    heldBack = std::exchange(m_heldBackUnsaid, 0);
  }
  if (heldBack != 0) m_log(kLevelOfError, HeldBackLine(heldBack));
}

uint64_t EngineMessageLog::HeldBack() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_heldBack;
}

void ScanMessages::Begin(const std::u16string& path) {
  m_path = &path;
  m_shown.clear();
  m_said = 0;
  m_gravest = kLevelNone;
}

void ScanMessages::Said(Severity severity, std::string_view text) {
  const int level = severity == Severity::kError ? kLevelOfError : kLevelOfWarning;
  if (m_said++ >= EngineMessageLog::kLinesPerScan) {
    m_gravest = std::min(m_gravest, level);
    return;
  }
  if (m_shown.empty()) m_shown = m_path != nullptr ? platform::ShownNameUtf8(*m_path) : std::string("(no name)");
  // libclamav's text may carry what the file holds (a member's name): shown as bytes.
  m_log.Put(level,
            m_shown + ": libclamav " + (severity == Severity::kError ? "error" : "warning") + ": " +
                platform::ShownBytes(text),
            EngineMessageLog::Clock::now());
}

void ScanMessages::End() {
  if (m_said > EngineMessageLog::kLinesPerScan) {
    m_log.Put(m_gravest,
              m_shown + ": libclamav: " + std::to_string(m_said - EngineMessageLog::kLinesPerScan) +
                  " more messages on this file not shown",
              EngineMessageLog::Clock::now());
  }
  m_path = nullptr;
  m_said = 0;
}

}  // namespace rtsonaccess
