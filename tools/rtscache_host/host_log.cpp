#include "rtscache_host/host_log.h"

#include <utility>

#include "platform/clock.h"

namespace rtshost {

HostLog::~HostLog() {
  if (m_capture == nullptr) return;
  tarnref::SetLogHook(nullptr);
  m_capture.reset();
}

platform::Status HostLog::Open(const std::u16string& path) {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    platform::Status opened = m_file.Open(path);
    if (!opened.IsOk()) return opened;
  }
  // The capture keeps the library from writing the line itself; the hook, called
  // before the capture, writes it and keeps the capture from growing.
  m_capture = std::make_unique<tarnref::LogCapture>(tarnref::LogCapture::Mode::kInstead);
  tarnref::SetLogHook([this](const tarnref::LogEntry& entry) { Write(entry); });
  return platform::Status::Ok();
}

void HostLog::OpenSink(std::function<void(const tarnref::LogEntry&)> sink) {
  m_sink = std::move(sink);
  m_capture = std::make_unique<tarnref::LogCapture>(tarnref::LogCapture::Mode::kInstead);
  tarnref::SetLogHook([this](const tarnref::LogEntry& entry) { Write(entry); });
}

uint64_t HostLog::Records() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_records;
}

void HostLog::Write(const tarnref::LogEntry& entry) {
  if (m_sink) {
    m_sink(entry);
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_records;
    m_capture->Clear();
    return;
  }
  // The library's line, after the UTC time it was written at.
  const std::string line = platform::UtcNowText("%Y-%m-%dT%H:%M:%SZ ") + tarnref::FormatLogLine(entry) + "\n";
  std::lock_guard<std::mutex> guard(m_mutex);
  m_file.Append(line.data(), line.size());
  ++m_records;
  m_capture->Clear();
}

}  // namespace rtshost
