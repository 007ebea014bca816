// <windows.h> for base's Win32 sources, and the casts between wchar_t and char16_t
// (the same 16-bit unit on Windows).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace base {
namespace win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be a 16-bit unit");

inline const wchar_t* Wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline const char16_t* Utf16(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

}  // namespace win32
}  // namespace base
