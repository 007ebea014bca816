#include "log_sink.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/utf.h"
#include "environment.h"
#include "tarnref/results.h"

namespace tarnref::detail {
namespace {

void WriteStderr(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

LogSink& LogSink::Instance() {
  static LogSink* const sink = new LogSink;
  return *sink;
}

void LogSink::AddCapture(LogCapture* capture) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_captures.push_back(capture);
}

void LogSink::RemoveCapture(LogCapture* capture) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_captures.erase(std::remove(m_captures.begin(), m_captures.end(), capture), m_captures.end());
}

void LogSink::CloseFile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_file.Close();
  m_fileName.clear();
}

int32_t LogSink::Write(const LogEntry& entry) {
  std::lock_guard<std::mutex> lock(m_mutex);
  bool captured = false;
  for (LogCapture* capture : m_captures) {
    capture->Add(entry);
    if (capture->GetMode() == LogCapture::Mode::kInstead) captured = true;
  }
  if (captured) return kOk;
  return WriteLine(FormatLogLine(entry) + "\n");
}

int32_t LogSink::WriteLine(const std::string& line) {
  const std::string name = ReadEnvironment("TARN_LOG_FILE").value_or(std::string());
  if (name.empty()) {
    WriteStderr(line);
    return kOk;
  }
  if (!m_file.IsOpen() || name != m_fileName) {
    m_file.Close();
    m_fileName.clear();
    // Appended, created 0600; a link, FIFO or another user's file at the name is
    // refused: the host runs as root, and the log would write wherever a link points.
    if (!m_file.Open(base::BytesToUtf16Lossless(name))) {
      WriteStderr(line);
      return kErrLogFile;
    }
    m_fileName = name;
  }
  // One write a line, unbuffered: each line reaches the file whatever happens next.
  if (!m_file.Append(line.data(), line.size())) {
    m_file.Close();
    m_fileName.clear();
    return kErrLogFile;
  }
  return kOk;
}

}  // namespace tarnref::detail
