// The system's form of a path and the system's text for an error code.
#pragma once

#include <cstdint>
#include <string>

namespace base {

// The path as the system takes it: POSIX maps the '\' separators to '/' and takes
// UTF-8; Windows takes the UTF-16 path itself, and this is the same path in UTF-8 for
// messages and logs.
std::string NativePath(const std::u16string& path);
// The same path for a log line or a message: with the system's separators, its name
// shown as base/shown_name.h says (in UTF-16).
std::u16string ShownNativePath(const std::u16string& path);

// The system's message for an error code (errno on POSIX, GetLastError on Windows),
// without a trailing line end.
std::u16string ErrorText(uint32_t code);

}  // namespace base
