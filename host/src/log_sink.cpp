#include "log_sink.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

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
  if (m_file.is_open()) m_file.close();
  m_file.clear();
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
  if (!m_file.is_open() || name != m_fileName) {
    if (m_file.is_open()) m_file.close();
    m_file.clear();
    m_fileName.clear();
    m_file.open(std::filesystem::u8path(name), std::ios::out | std::ios::app | std::ios::binary);
    if (!m_file.is_open()) {
      WriteStderr(line);
      return kErrLogFile;
    }
    m_fileName = name;
  }
  m_file.write(line.data(), static_cast<std::streamsize>(line.size()));
  m_file.flush();  // one line at a time reaches the file, whatever happens next
  if (!m_file) {
    m_file.close();
    m_file.clear();
    m_fileName.clear();
    return kErrLogFile;
  }
  return kOk;
}

}  // namespace tarnref::detail
