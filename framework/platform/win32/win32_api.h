// <windows.h> for the Win32 backend's sources only (base/windows_api.h, with its
// wchar_t casts).
#pragma once

#include "base/windows_api.h"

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

namespace platform {
namespace win32 {

using base::win32::Utf16;
using base::win32::Wide;

}  // namespace win32
}  // namespace platform
