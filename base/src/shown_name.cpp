/*
 * Rewrites names so that units which would act on a terminal or mislead a reader come out as
 * visible escapes. ShownName makes one pass over the UTF-16 text, and both UTF-8 forms go through
 * it, ShownBytes after a lossless decode. LooksEscaped has to recognise each form AppendEscape
 * writes, or the doubled backslashes no longer read back.
 */
#include "base/shown_name.h"

#include "base/utf.h"

namespace base {

namespace {

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsByteUnit(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }
bool IsHexDigit(char16_t unit) { return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f'); }

// Units that would act on the terminal or the reader rather than print as themselves.
bool IsHiding(char16_t unit) {
  return unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit <= 0x9F) || unit == 0x200E || unit == 0x200F ||
         (unit >= 0x2028 && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

// Whether the unit at i is written as an escape (a surrogate pair is not).
bool IsEscaped(std::u16string_view name, size_t i) {
  const char16_t unit = name[i];
  if (IsHigh(unit)) return i + 1 >= name.size() || !IsLow(name[i + 1]);
  // A low surrogate that gets here is unpaired, since ShownName steps over both halves of a pair
  // at once.
  return IsLow(unit) || IsHiding(unit);
}

bool HexRun(std::u16string_view name, size_t from, size_t count) {
  if (from + count > name.size()) return false;
  for (size_t k = from; k < from + count; ++k) {
    if (!IsHexDigit(name[k])) return false;
  }
  return true;
}

// Whether a backslash just before i would start an escape when read back.
bool LooksEscaped(std::u16string_view name, size_t i) {
  if (i >= name.size()) return false;
  if (name[i] == u'x') return HexRun(name, i + 1, 2);
  if (name[i] == u'u') return HexRun(name, i + 1, 4);
  // This unit will get a backslash of its own, so one before it must be doubled: a backslash and a
  // line end become \\\x0a.
  return IsEscaped(name, i);
}

void AppendHex(unsigned value, int digits, std::u16string& out) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

void AppendEscape(char16_t unit, std::u16string& out) {
  out.push_back(u'\\');
  if (unit < 0x80) {
    out.push_back(u'x');
    AppendHex(unit, 2, out);
  } else if (IsByteUnit(unit)) {
    out.push_back(u'x');
    AppendHex(unit - 0xDC00u, 2, out);
  } else {
    out.push_back(u'u');
    AppendHex(unit, 4, out);
  }
}

}  // namespace

std::u16string ShownName(std::u16string_view name) {
  std::u16string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    const char16_t unit = name[i];
    if (unit == u'\\') {
      size_t end = i;
      while (end < name.size() && name[end] == u'\\') ++end;
      // The run is judged once, by what follows it: \x41 in a name becomes \\x41, while C:\temp
      // keeps its single backslash.
      const size_t run = (end - i) * (LooksEscaped(name, end) ? 2 : 1);
      out.append(run, u'\\');
      i = end;
    } else if (IsEscaped(name, i)) {
      AppendEscape(unit, out);
      ++i;
    } else {
      out.push_back(unit);
      // IsEscaped has already found the low half, so the index stays in range.
      if (IsHigh(unit)) out.push_back(name[++i]);  // the pair's low half
      ++i;
    }
  }
  return out;
}

std::string ShownNameUtf8(std::u16string_view name) {
  const std::u16string shown = ShownName(name);
  return Utf16ToUtf8(shown.data(), shown.size());
}

std::string ShownBytes(std::string_view bytes) {
  const std::u16string name = BytesToUtf16Lossless(bytes.data(), bytes.size());
  return ShownNameUtf8(name);
}

}  // namespace base
