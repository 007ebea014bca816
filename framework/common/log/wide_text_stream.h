// A wide text output stream for the diagnostic dump: UTF-16 text and numbers in decimal.
// (The standard streams cannot format numbers into char16_t text.)
#pragma once

#include <cstdint>
#include <string>

class CWideTextStream {
 public:
  CWideTextStream& operator<<(const char16_t* text) {
    if (text != nullptr) m_text.append(text);
    return *this;
  }
  CWideTextStream& operator<<(const std::u16string& text) {
    m_text.append(text);
    return *this;
  }
  CWideTextStream& operator<<(char16_t unit) {
    m_text.push_back(unit);
    return *this;
  }
  // Decimal, signed or unsigned by the value's type.
  CWideTextStream& operator<<(int64_t value) {
    if (value < 0) {
      m_text.push_back(u'-');
      return AppendUnsigned(0 - static_cast<uint64_t>(value));
    }
    return AppendUnsigned(static_cast<uint64_t>(value));
  }
  CWideTextStream& operator<<(int32_t value) { return *this << static_cast<int64_t>(value); }
  CWideTextStream& operator<<(uint64_t value) { return AppendUnsigned(value); }
  CWideTextStream& operator<<(uint32_t value) { return AppendUnsigned(value); }

  const std::u16string& Text() const { return m_text; }
  void Clear() { m_text.clear(); }

 private:
  CWideTextStream& AppendUnsigned(uint64_t value) {
    char16_t digits[24];
    int pos = 24;
    do {
      digits[--pos] = static_cast<char16_t>(u'0' + value % 10);
      value /= 10;
    } while (value != 0);
    m_text.append(digits + pos, digits + 24);
    return *this;
  }

  std::u16string m_text;
};
