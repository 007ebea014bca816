// The one include of <windows.h>, for the Win32 sources of base and of the platform
// layer, and the casts between wchar_t and char16_t (the same 16-bit unit on Windows):
// the only place where the two meet.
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

inline const wchar_t* Wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* Wide(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
inline const wchar_t* Wide(const std::u16string& s) { return Wide(s.c_str()); }
inline const char16_t* Utf16(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

}  // namespace win32
}  // namespace base
