// The log-record convention every unit follows: the level test comes first, and only
// when a message is to be written is its text assembled and flushed to the host's
// logging library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace rtslog {

// Module names the records carry.
extern const char16_t kModuleRealtimeCache[];    // "Plugin Realtime Cache"
extern const char16_t kModuleCommonCache[];      // "Plugin Common Cache"
extern const char16_t kModuleCoreScanManager[];  // "Core Scan Manager"
extern const char16_t kModuleUtilCommon[];       // "Util COMMON"

// True when a default log handle exists and 1 <= configured level <= level.
bool IsEnabled(const char16_t* module, uint32_t level);

// The message text: UTF-16 units without terminator; the count is in bytes.
class CLogBuffer {
 public:
  CLogBuffer() = default;
  ~CLogBuffer();
  CLogBuffer(const CLogBuffer&) = delete;
  CLogBuffer& operator=(const CLogBuffer&) = delete;

  void AppendBytes(const void* bytes, uint32_t n);

  CLogBuffer& Append(const char16_t* text);
  CLogBuffer& Append(const std::u16string& text);
  CLogBuffer& Append(const char* text);
  CLogBuffer& Append(bool value);
  CLogBuffer& Append(double value);
  template <typename T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                                    !std::is_same<T, char>::value && !std::is_same<T, char16_t>::value,
                                                int>::type = 0>
  CLogBuffer& Append(T value) {
    return AppendHex(static_cast<uint64_t>(static_cast<typename std::make_unsigned<T>::type>(value)));
  }
  // Wide text arrays (record fields) decay to their pointer.
  CLogBuffer& Append(char16_t* text) { return Append(static_cast<const char16_t*>(text)); }

  const unsigned char* Data() const { return m_pStorage; }
  uint32_t ByteCount() const { return m_uiUsed; }

 private:
  CLogBuffer& AppendHex(uint64_t value);

  unsigned char* m_pStorage = nullptr;
  uint32_t m_uiCapacity = 0;
  uint32_t m_uiUsed = 0;
};

// One message being written.
class CLogRecord {
 public:
  CLogRecord(const char16_t* module, uint32_t level, const char16_t* sourceFile, uint32_t line);
  CLogRecord(const CLogRecord&) = delete;
  CLogRecord& operator=(const CLogRecord&) = delete;

  void Flush(const CLogBuffer& buffer) const;

 private:
  void* m_hLog;
  std::u16string m_strModule;
  uint32_t m_uiLevel;
  const char16_t* m_pszSourceFile;
  uint32_t m_uiLine;
};

template <typename... Pieces>
void Write(const char16_t* module, uint32_t level, const char16_t* sourceFile, uint32_t line, const Pieces&... pieces) {
  CLogRecord record(module, level, sourceFile, line);
  CLogBuffer buffer;
  (void)buffer;
  (buffer.Append(pieces), ...);
  record.Flush(buffer);
}

// The level-4 record written whenever a default handle exists, followed by the same
// text at level 2 under the normal test.
bool HasDefaultHandle();
template <typename... Pieces>
void WriteAlways(const char16_t* module, const char16_t* sourceFile, uint32_t line, const Pieces&... pieces) {
  if (HasDefaultHandle()) Write(module, 4, sourceFile, line, pieces...);
  if (IsEnabled(module, 2)) Write(module, 2, sourceFile, line, pieces...);
}

}  // namespace rtslog

// Each source unit that logs defines `kLogSource`, its own name, in an unnamed namespace.
#define RTS_LOG_MODULE(module, level, ...)                                                                             \
  do {                                                                                                                 \
    if (::rtslog::IsEnabled((module), (level))) ::rtslog::Write((module), (level), kLogSource, __LINE__, __VA_ARGS__); \
  } while (0)

#define RTS_LOG(level, ...) RTS_LOG_MODULE(::rtslog::kModuleRealtimeCache, level, __VA_ARGS__)

#define RTS_LOG_ALWAYS(module, ...) ::rtslog::WriteAlways((module), kLogSource, __LINE__, __VA_ARGS__)
