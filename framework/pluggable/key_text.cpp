#include "pluggable/key_text.h"

namespace rts {

void CopyKeyText(char16_t (&dst)[kRtsMaxPath], const char16_t* src, uint32_t keyChars) {
  uint32_t i = 0;
  for (; i < kRtsMaxPath - 1 && src[i] != 0; ++i) dst[i] = src[i];
  const uint32_t end = keyChars < kRtsMaxPath - 1 ? keyChars : kRtsMaxPath - 1;
  for (uint32_t k = i; k <= end; ++k) dst[k] = 0;
  dst[i] = 0;
}

void UpperCaseKey(char16_t (&text)[kRtsMaxPath]) {
  for (char16_t& c : text) {
    if (c == 0) break;
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  }
}

size_t BoundedLength(const char16_t* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

}  // namespace rts
