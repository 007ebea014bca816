// Holds the first thread that flushes a given log text until released: a way to keep a
// request in flight inside the plug-in.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "tarnref/log.h"

namespace rtstest {

class LogGate {
 public:
  explicit LogGate(std::u16string text) : m_text(std::move(text)) {
    tarnref::SetLogHook([this](const tarnref::LogEntry& entry) {
      if (entry.text != m_text) return;
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_used) return;
      m_used = true;
      m_held = true;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_released; });
    });
  }
  ~LogGate() {
    Release();
    tarnref::SetLogHook({});
  }
  LogGate(const LogGate&) = delete;
  LogGate& operator=(const LogGate&) = delete;

  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_held; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  const std::u16string m_text;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_used = false;      // GUARDED_BY(m_mutex)
  bool m_held = false;      // GUARDED_BY(m_mutex)
  bool m_released = false;  // GUARDED_BY(m_mutex)
};

}  // namespace rtstest
