// Reads a name back from its shown form (base/shown_name.h): what a tool that parses the
// dump report or a host's message does. Tests use it to show that the shown form loses
// nothing and that two names never show alike.
#pragma once

#include <string>
#include <string_view>

namespace rtstest {

inline int HexValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  return -1;
}

// The value of count hex digits at from, or -1.
inline long HexAt(std::u16string_view text, size_t from, size_t count) {
  if (from + count > text.size()) return -1;
  long value = 0;
  for (size_t k = from; k < from + count; ++k) {
    const int digit = HexValue(text[k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The digits an escape body at i takes ("xHH": 2, "uHHHH": 4), 0 when none starts there.
inline size_t EscapeBody(std::u16string_view text, size_t i) {
  if (i < text.size() && text[i] == u'x' && HexAt(text, i + 1, 2) >= 0) return 2;
  if (i < text.size() && text[i] == u'u' && HexAt(text, i + 1, 4) >= 0) return 4;
  return 0;
}

inline std::u16string ReadShownName(std::u16string_view shown) {
  std::u16string name;
  size_t i = 0;
  while (i < shown.size()) {
    if (shown[i] != u'\\') {
      name.push_back(shown[i++]);
      continue;
    }
    size_t end = i;
    while (end < shown.size() && shown[end] == u'\\') ++end;
    const size_t run = end - i;
    const size_t digits = EscapeBody(shown, end);
    if (digits == 0) {
      name.append(run, u'\\');
      i = end;
    } else if (run % 2 == 0) {
      name.append(run / 2, u'\\');
      i = end;  // the body is text
    } else {
      name.append(run / 2, u'\\');
      const auto value = static_cast<char16_t>(HexAt(shown, end + 1, digits));
      // \xHH: a control below 0x80, else the byte HH of a name that is not UTF-8.
      name.push_back(digits == 2 && value >= 0x80 ? static_cast<char16_t>(0xDC00 + value) : value);
      i = end + 1 + digits;
    }
  }
  return name;
}

}  // namespace rtstest
