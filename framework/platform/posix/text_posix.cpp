#include <cstring>

#include "platform/text.h"

namespace platform {

// The narrow code page of POSIX systems is UTF-8.
int AnsiToUtf16(const char* src, int srcLen, char16_t* dst, int dstCap) {
  if (src == nullptr || srcLen <= 0) return 0;
  const std::u16string wide = Utf8ToUtf16(src, static_cast<size_t>(srcLen));
  const int units = static_cast<int>(wide.size());
  if (dst == nullptr || dstCap == 0) return units;
  if (dstCap < units) return 0;
  std::memcpy(dst, wide.data(), static_cast<size_t>(units) * sizeof(char16_t));
  return units;
}

}  // namespace platform
