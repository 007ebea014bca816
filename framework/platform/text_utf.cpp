// UTF-8 <-> UTF-16 conversion shared by both backends.
#include "platform/text.h"

namespace platform {

// Joins each surrogate pair into one code point and writes it as one to four bytes. A surrogate
// without its partner becomes U+FFFD, so such text does not survive the way back.
std::string Utf16ToUtf8(const char16_t* src, size_t len) {
  std::string out;
  out.reserve(len);
  for (size_t i = 0; i < len; ++i) {
    uint32_t cp = src[i];
    // The test of i + 1 keeps a high surrogate at the very end from reading past the text; it
    // falls to the next branch instead.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(src[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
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
  return out;
}

namespace {

// Decodes one code point at s[i]; advances i. Invalid sequences give U+FFFD.
uint32_t DecodeUtf8(const unsigned char* s, size_t len, size_t& i) {
  // The caller guarantees i < len; one byte is consumed whatever it holds, so the caller's loop
  // moves on.
  const unsigned char c = s[i++];
  if (c < 0x80) return c;
  int extra = 0;
  uint32_t cp = 0;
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
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks the sequence is not consumed and is decoded next by itself: E2 41 gives
    // U+FFFD, then "A".
    if (i >= len || (s[i] & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (s[i++] & 0x3F);
  }
  // Comparing with min refuses overlong forms: C0 80 decodes to 0, below 0x80. Encoded surrogates
  // and values beyond Unicode's last code point are refused too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

}  // namespace

std::u16string Utf8ToUtf16(const char* src, size_t len) {
  std::u16string out;
  // Enough for any input, as no byte yields more than one unit: four bytes make at most a pair.
  out.reserve(len);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  size_t i = 0;
  while (i < len) {
    const uint32_t cp = DecodeUtf8(s, len, i);
    if (cp >= 0x10000) {
      // 0x1F600 less 0x10000 is 0xF600: the upper bits 0x3D give D83D, the lower ten 0x200 give
      // DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace platform
