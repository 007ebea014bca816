// UTF-8 <-> UTF-16 for the host's own texts (environment, log lines). Malformed input
// becomes U+FFFD rather than failing: these texts are for people and paths.
#pragma once

#include <cstddef>
#include <string>

namespace tarnref::detail {

std::string Utf16ToUtf8(const char16_t* text, size_t units);
inline std::string Utf16ToUtf8(const std::u16string& text) { return Utf16ToUtf8(text.data(), text.size()); }
std::u16string Utf8ToUtf16(const std::string& text);

// Length of a terminated UTF-16 text; 0 for null.
size_t Utf16Length(const char16_t* text);

}  // namespace tarnref::detail
