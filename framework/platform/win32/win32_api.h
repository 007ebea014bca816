// The one include of <windows.h>, for the Win32 backend's sources only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// <windows.h> maps these names to their A/W functions by macro, which would rename
// the platform layer's own functions of the same name.
#undef CreateDirectory
#undef DeleteFile
#undef CopyFile
#undef MoveFile
#undef ReplaceFile
#undef LoadLibrary
#undef GetModuleFileName
#undef GetTempPath
#undef FormatMessage

#include <string>

namespace platform {
namespace win32 {

// wchar_t is the UTF-16 unit on Windows, the same as char16_t: the casts below are
// the only place where the two meet.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be a 16-bit unit");

inline const wchar_t* Wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* Wide(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
inline const wchar_t* Wide(const std::u16string& s) { return Wide(s.c_str()); }
inline const char16_t* Utf16(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

}  // namespace win32
}  // namespace platform
