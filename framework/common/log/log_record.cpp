/*
 * Assembles log messages as UTF-16 text and hands them to the host's logging library. Normally
 * IsEnabled is asked first; then a CLogRecord captures the handle, module, level and source
 * position, a CLogBuffer gathers the pieces, and Flush passes the bytes on. Text reaches the
 * storage only through AppendBytes, which also grows it. When memory runs out, the piece concerned
 * is dropped and later ones are still tried, so a record can come out incomplete.
 */
#include "common/log/log_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/text.h"
#include "tarn/tarn_log.h"

namespace rtslog {

const char16_t kModuleRealtimeCache[] = u"Plugin Realtime Cache";
const char16_t kModuleCommonCache[] = u"Plugin Common Cache";
const char16_t kModuleCoreScanManager[] = u"Core Scan Manager";
const char16_t kModuleUtilCommon[] = u"Util COMMON";

bool IsEnabled(const char16_t* module, uint32_t level) {
  void* handle = Log_GetDefaultHandle();
  if (handle == nullptr) return false;
  const uint32_t configured = Log_GetLogLevel(handle, module);
  // A configured 0 turns logging off, and a lower setting lets more through: 2 admits levels 2 and
  // 4, while 3 refuses level 2.
  return configured >= 1 && configured <= level;
}

bool HasDefaultHandle() { return Log_GetDefaultHandle() != nullptr; }

CLogBuffer::~CLogBuffer() { std::free(m_pStorage); }

void CLogBuffer::AppendBytes(const void* bytes, uint32_t n) {
  if (n == 0) return;
  const uint64_t needed = static_cast<uint64_t>(m_uiUsed) + n;
  if (needed > m_uiCapacity) {
    // Doubling keeps reallocations rare: a first 10 bytes allocate 20, and 15 more need 25 and
    // allocate 50.
    const uint64_t capacity = needed * 2;
    // Sizes are held in 32 bits, so a piece that would bring the total to 2 GiB or more is dropped
    // whole.
    if (capacity > UINT32_MAX) return;
    // Kept apart from m_pStorage until checked, because a failed realloc leaves the old block
    // valid and still to be freed.
    auto* grown = static_cast<unsigned char*>(std::realloc(m_pStorage, static_cast<size_t>(capacity)));
    if (grown == nullptr) return;  // logging never fails the operation that logs
    std::memset(grown + m_uiCapacity, 0, static_cast<size_t>(capacity - m_uiCapacity));
    m_pStorage = grown;
    m_uiCapacity = static_cast<uint32_t>(capacity);
  }
  std::memcpy(m_pStorage + m_uiUsed, bytes, n);
  m_uiUsed += n;
}

CLogBuffer& CLogBuffer::Append(const char16_t* text) {
  if (text == nullptr) return Append(u"(NULL)");
  size_t units = 0;
  while (text[units] != 0) ++units;
  AppendBytes(text, static_cast<uint32_t>(units * sizeof(char16_t)));
  return *this;
}

CLogBuffer& CLogBuffer::Append(const std::u16string& text) {
  AppendBytes(text.data(), static_cast<uint32_t>(text.size() * sizeof(char16_t)));
  return *this;
}

CLogBuffer& CLogBuffer::Append(const char* text) {
  if (text == nullptr) return Append(u"(NULL)");
  const size_t length = std::strlen(text);
  if (length == 0) return *this;
  const int narrowLength = static_cast<int>(length);
  // The call without a target only asks how many units are needed; if there are none, the raw
  // bytes are logged instead.
  const int units = platform::AnsiToUtf16(text, narrowLength, nullptr, 0);
  if (units < 1) {
    AppendBytes(text, static_cast<uint32_t>(length));
    return *this;
  }
  constexpr int kLocalUnits = 512;
  char16_t local[kLocalUnits];
  std::unique_ptr<char16_t[]> heap;
  char16_t* target = local;
  if (units > kLocalUnits) {
    heap.reset(new (std::nothrow) char16_t[static_cast<size_t>(units)]);
    if (!heap) return *this;
    target = heap.get();
  }
  const int converted = platform::AnsiToUtf16(text, narrowLength, target, units);
  if (converted >= 1) {
    AppendBytes(target, static_cast<uint32_t>(converted) * sizeof(char16_t));
  } else {
    AppendBytes(text, static_cast<uint32_t>(length));
  }
  return *this;
}

CLogBuffer& CLogBuffer::Append(bool value) { return Append(value ? u"1" : u"0"); }

CLogBuffer& CLogBuffer::Append(double value) {
  char narrow[64];
  // The 1 is a minimum width, not a precision, so 1.5 gives "1.500000".
  int n = std::snprintf(narrow, sizeof(narrow), "%1f", value);
  if (n < 0) return *this;
  // snprintf returns the length it wanted, which for 1e300 is far beyond the array; the cap keeps
  // the loop within what was written.
  if (n > 62) n = 62;
  char16_t units[64];
  for (int i = 0; i < n; ++i) units[i] = static_cast<unsigned char>(narrow[i]);
  AppendBytes(units, static_cast<uint32_t>(n) * sizeof(char16_t));
  return *this;
}

CLogBuffer& CLogBuffer::AppendHex(uint64_t value) {
  if (value == 0) return Append(u"0");
  char16_t units[64];
  int pos = 64;
  // Digits fill the array from its end and the prefix goes in last, so 255 becomes "0xff"; 16
  // digits and the prefix fit easily.
  while (value != 0) {
    units[--pos] = u"0123456789abcdef"[value & 0xF];
    value >>= 4;
  }
  units[--pos] = u'x';
  units[--pos] = u'0';
  AppendBytes(units + pos, static_cast<uint32_t>(64 - pos) * sizeof(char16_t));
  return *this;
}

// The module name is copied, but sourceFile is kept as a pointer and must stay valid until Flush.
CLogRecord::CLogRecord(const char16_t* module, uint32_t level, const char16_t* sourceFile, uint32_t line)
    : m_hLog(Log_GetDefaultHandle()),
      m_strModule(module),
      m_uiLevel(level),
      m_pszSourceFile(sourceFile),
      m_uiLine(line) {}

void CLogRecord::Flush(const CLogBuffer& buffer) const {
  if (m_hLog == nullptr) return;
  const auto* text = buffer.ByteCount() == 0 ? nullptr : reinterpret_cast<const char16_t*>(buffer.Data());
  Log_Flush(m_hLog, m_strModule.c_str(), m_uiLevel, m_pszSourceFile, m_uiLine, text, buffer.ByteCount());
}

}  // namespace rtslog
