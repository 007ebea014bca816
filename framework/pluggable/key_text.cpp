#include "pluggable/key_text.h"

#include <cstring>

#include "pluggable/store/hash_table.h"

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

namespace {

// A key unit's two bytes in the order they lie in memory, as ht_hash reads them.
uint32_t HashUnit(uint32_t h, char16_t unit) {
  unsigned char bytes[sizeof(unit)];
  std::memcpy(bytes, &unit, sizeof(unit));
  return ht_hash_byte(ht_hash_byte(h, bytes[0]), bytes[1]);
}

}  // namespace

uint32_t CopyUpperKeyTextHashed(char16_t (&dst)[kRtsMaxPath], const char16_t* src, uint32_t keyChars) {
  // The hash covers units 0 to keyChars: the copied units among them, then zeros (the
  // terminator and the zeroed units up to the key length).
  uint32_t h = 0;
  uint32_t i = 0;
  for (; i < kRtsMaxPath - 1 && src[i] != 0; ++i) {
    const char16_t unit = UpperCaseUnit(src[i]);
    dst[i] = unit;
    if (i <= keyChars) h = HashUnit(h, unit);
  }
  const uint32_t end = keyChars < kRtsMaxPath - 1 ? keyChars : kRtsMaxPath - 1;
  for (uint32_t k = i; k <= end; ++k) {
    dst[k] = 0;
    h = HashUnit(h, 0);
  }
  dst[i] = 0;
  return ht_hash_finish(h);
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
