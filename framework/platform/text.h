// Text conversions: the system's narrow code page to UTF-16 here; UTF-8 <-> UTF-16 and
// the lossless byte-name forms from base/utf.h, the one converter, and names as people
// see them (base/shown_name.h), under the platform layer's name.
#pragma once

#include <cstddef>
#include <string>

#include "base/shown_name.h"
#include "base/utf.h"

namespace platform {

// Converts srcLen bytes of narrow text in the system ANSI code page (UTF-8 on POSIX)
// to UTF-16. With dst null or dstCap 0, returns the number of units needed; otherwise
// the number of units written, 0 when dst is too small or the text does not convert.
int AnsiToUtf16(const char* src, int srcLen, char16_t* dst, int dstCap);

using base::BytesToUtf16Lossless;
using base::ShownBytes;
using base::ShownName;
using base::ShownNameUtf8;
using base::Utf16ToBytesLossless;
using base::Utf16ToUtf8;
using base::Utf8ToUtf16;

}  // namespace platform
