#include "pluggable/key_text.h"

namespace rts {

namespace {

// Without a branch: paths mix cases, and a branch per unit would be mispredicted often.
char16_t UpperCaseUnit(char16_t c) {
  return static_cast<uint16_t>(c - u'a') < 26 ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

}  // namespace

void CopyUpperKeyText(char16_t (&dst)[kRtsMaxPath], const char16_t* src, uint32_t keyChars) {
  uint32_t i = 0;
  for (; i < kRtsMaxPath - 1 && src[i] != 0; ++i) dst[i] = UpperCaseUnit(src[i]);
  const uint32_t end = keyChars < kRtsMaxPath - 1 ? keyChars : kRtsMaxPath - 1;
  for (uint32_t k = i; k <= end; ++k) dst[k] = 0;
  dst[i] = 0;
}

void UpperCaseKey(char16_t (&text)[kRtsMaxPath]) {
  for (char16_t& c : text) {
    if (c == 0) break;
    c = UpperCaseUnit(c);
  }
}

size_t BoundedLength(const char16_t* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

}  // namespace rts
