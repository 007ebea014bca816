// The C entry points of the logging library. No exception leaves them.
#include "tarn/tarn_log.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/utf.h"
#include "log_config.h"
#include "log_sink.h"
#include "tarnref/log.h"
#include "tarnref/results.h"

namespace {

// The address is the handle; logging is always available, level 0 turns it off.
char g_defaultLog;

using LogHook = std::function<void(const tarnref::LogEntry&)>;

struct HookState {
  std::mutex mutex;
  std::shared_ptr<const LogHook> hook;  // GUARDED_BY(mutex)
};

// Never destroyed: records may still be logged from static destructors.
HookState& TheHook() {
  static HookState* const state = new HookState;
  return *state;
}

std::shared_ptr<const LogHook> CurrentHook() {
  HookState& state = TheHook();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.hook;
}

}  // namespace

extern "C" {

void* Log_GetDefaultHandle(void) { return &g_defaultLog; }

uint32_t Log_GetLogLevel(void* h, const char16_t* module) {
  if (h != &g_defaultLog || module == nullptr) return 0;
  try {
    // Module names are short ASCII texts: convert them on the stack.
    char narrow[128];
    size_t length = 0;
    bool ascii = true;
    for (; module[length] != 0; ++length) {
      if (length == sizeof(narrow) || module[length] >= 0x80) {
        ascii = false;
        break;
      }
      narrow[length] = static_cast<char>(module[length]);
    }
    if (ascii) return tarnref::detail::ConfiguredLogLevel(std::string_view(narrow, length));
    return tarnref::detail::ConfiguredLogLevel(base::Utf16ToUtf8(module, std::char_traits<char16_t>::length(module)));
  } catch (...) {
    return 0;
  }
}

int32_t Log_Flush(void* h, const char16_t* module, uint32_t level, const char16_t* file, uint32_t line,
                  const char16_t* text, uint32_t bytes) {
  if (h != &g_defaultLog) return tarnref::kErrBadLogHandle;
  try {
    tarnref::LogEntry entry;
    if (module != nullptr) entry.module.assign(module);
    entry.level = level;
    if (file != nullptr) entry.file.assign(file);
    entry.line = line;
    // An odd trailing byte is no whole unit and is dropped.
    if (text != nullptr) entry.text.assign(text, bytes / sizeof(char16_t));
    if (const std::shared_ptr<const LogHook> hook = CurrentHook()) (*hook)(entry);
    return tarnref::detail::LogSink::Instance().Write(entry);
  } catch (...) {
    return tarnref::kErrExhausted;
  }
}

}  // extern "C"

namespace tarnref {

std::string FormatLogLine(const LogEntry& entry) {
  using base::Utf16ToUtf8;
  return "L" + std::to_string(entry.level) + " [" + Utf16ToUtf8(entry.module) + "] " + Utf16ToUtf8(entry.file) + ":" +
         std::to_string(entry.line) + " " + Utf16ToUtf8(entry.text);
}

void SetLogHook(std::function<void(const LogEntry&)> hook) {
  HookState& state = TheHook();
  std::shared_ptr<const LogHook> next;
  if (hook) next = std::make_shared<const LogHook>(std::move(hook));
  std::lock_guard<std::mutex> lock(state.mutex);
  state.hook = std::move(next);
}

void ReloadLogSettings() {
  detail::ForgetEnvironmentLevels();
  detail::LogSink::Instance().CloseFile();
}

}  // namespace tarnref
