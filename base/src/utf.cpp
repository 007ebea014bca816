/*
 * Converts between UTF-8 and UTF-16 one code point at a time: a decoder reads the input and
 * advances the index, then an encoder appends to the output. The decoders report bad input as
 * kInvalid and leave its treatment to the caller: the plain conversions write U+FFFD, the lossless
 * ones keep or restore the byte. A decoder call consumes at least one unit, so the loops end.
 */
#include "base/utf.h"

#include <cstdint>

namespace base {

namespace {

// Above U+10FFFF, so no decoded code point can equal it.
constexpr uint32_t kInvalid = 0xFFFFFFFF;
constexpr char16_t kEscapeBase = 0xDC00;  // a lone U+DC80..U+DCFF stands for one byte

// Callers must replace kInvalid first, as nothing is checked here. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Beyond U+FFFF the offset from 0x10000 is split into two halves of ten bits: U+1F600 has offset
// 0xF600 and gives D83D DE00.
void AppendUtf16(uint32_t cp, std::u16string& out) {
  if (cp >= 0x10000) {
    out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// The code point at src[i] (a pair joined), advancing i; kInvalid for an unpaired
// surrogate, which is consumed alone.
uint32_t DecodeUtf16(const char16_t* src, size_t len, size_t& i) {
  const uint32_t cp = src[i++];
  if (cp >= 0xD800 && cp <= 0xDBFF && i < len && src[i] >= 0xDC00 && src[i] <= 0xDFFF) {
    return 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(src[i++]) - 0xDC00);
  }
  return cp >= 0xD800 && cp <= 0xDFFF ? kInvalid : cp;
}

// The code point of the well-formed sequence at s[i], advancing i past it; kInvalid
// (i past the first byte only) for an ill-formed one: overlong forms, surrogates and
// values over U+10FFFF included.
uint32_t DecodeUtf8(const unsigned char* s, size_t len, size_t& i) {
  const unsigned char c = s[i++];
  if (c < 0x80) return c;
  int extra = 0;
  uint32_t cp = 0;
  // The smallest value that needs this length. C0 80 decodes to 0, below 0x80, and is refused as
  // overlong.
  uint32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return kInvalid;
  }
  // Reading ahead with j leaves i just past the first byte on failure, which both callers rely on.
  size_t j = i;
  for (int k = 0; k < extra; ++k) {
    if (j >= len || (s[j] & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (s[j++] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  i = j;
  return cp;
}

}  // namespace

std::string Utf16ToUtf8(const char16_t* src, size_t len) {
  std::string out;
  out.reserve(len);
  size_t i = 0;
  while (i < len) {
    const uint32_t cp = DecodeUtf16(src, len, i);
    AppendUtf8(cp == kInvalid ? 0xFFFD : cp, out);
  }
  return out;
}

std::u16string Utf8ToUtf16(const char* src, size_t len) {
  std::u16string out;
  out.reserve(len);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  size_t i = 0;
  while (i < len) {
    const size_t start = i;
    uint32_t cp = DecodeUtf8(s, len, i);
    if (cp == kInvalid) {
      // One replacement character for a lead byte and the continuation bytes it takes.
      const unsigned char lead = s[start];
      // E2 82 41 gives one U+FFFD and then 'A': the lead allows two more bytes, but 41 is no
      // continuation byte. A stray continuation byte has extra 0 and is replaced alone.
      const size_t extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
      while (i < len && i - start <= extra && (s[i] & 0xC0) == 0x80) ++i;
      cp = 0xFFFD;
    }
    AppendUtf16(cp, out);
  }
  return out;
}

std::u16string BytesToUtf16Lossless(const char* src, size_t len) {
  std::u16string out;
  out.reserve(len);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  size_t i = 0;
  while (i < len) {
    const unsigned char first = s[i];
    const uint32_t cp = DecodeUtf8(s, len, i);
    if (cp == kInvalid) {
      // Only the first byte is escaped; the next round decodes from the byte after it, so E2 82 41
      // becomes DCE2 DC82 0041. Valid UTF-8 never yields a lone surrogate, so escapes stay
      // distinct from decoded text.
      out.push_back(static_cast<char16_t>(kEscapeBase + first));
    } else {
      AppendUtf16(cp, out);
    }
  }
  return out;
}

bool Utf16ToBytesLossless(const char16_t* src, size_t len, std::string* out) {
  out->clear();
  out->reserve(len);
  size_t i = 0;
  while (i < len) {
    // Kept because DecodeUtf16 returns kInvalid in place of the surrogate's value.
    const char16_t unit = src[i];
    const uint32_t cp = DecodeUtf16(src, len, i);
    if (cp != kInvalid) {
      AppendUtf8(cp, *out);
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      out->push_back(static_cast<char>(unit - kEscapeBase));
    } else {
      // out keeps the bytes converted so far.
      return false;
    }
  }
  return true;
}

}  // namespace base
