// UTF-8 <-> UTF-16, the one converter of the tree (the plug-in's platform layer and the
// reference host both use it).
#pragma once

#include <cstddef>
#include <string>

namespace base {

// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16ToUtf8(const char16_t* src, size_t len);
inline std::string Utf16ToUtf8(const std::u16string& s) { return Utf16ToUtf8(s.data(), s.size()); }
// UTF-8 to UTF-16 (an ill-formed sequence becomes one U+FFFD).
std::u16string Utf8ToUtf16(const char* src, size_t len);
inline std::u16string Utf8ToUtf16(const std::string& s) { return Utf8ToUtf16(s.data(), s.size()); }

// Lossless forms for names that are bytes (POSIX file names): valid UTF-8 is decoded,
// every other byte b becomes the lone unit U+DC00 + b (0x80..0xFF), so two different
// byte strings never give the same text and the bytes come back exactly.
std::u16string BytesToUtf16Lossless(const char* src, size_t len);
inline std::u16string BytesToUtf16Lossless(const std::string& s) { return BytesToUtf16Lossless(s.data(), s.size()); }
// The bytes of such a text; false when it holds a unit no bytes give (another unpaired
// surrogate, or U+DC00..U+DC7F).
bool Utf16ToBytesLossless(const char16_t* src, size_t len, std::string* out);

}  // namespace base
