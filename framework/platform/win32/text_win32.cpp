#include "platform/text.h"
#include "platform/win32/win32_api.h"

namespace platform {

// Invalid bytes convert to the code page's default character rather than failing,
// as the POSIX backend turns them into U+FFFD.
int AnsiToUtf16(const char* src, int srcLen, char16_t* dst, int dstCap) {
  if (src == nullptr || srcLen <= 0) return 0;
  if (dst == nullptr || dstCap <= 0) return MultiByteToWideChar(CP_ACP, 0, src, srcLen, nullptr, 0);
  return MultiByteToWideChar(CP_ACP, 0, src, srcLen, win32::Wide(dst), dstCap);
}

}  // namespace platform
