#include "base/shown_name.h"
#include "base/system.h"
#include "base/utf.h"
#include "base/windows_api.h"

namespace base {

// The system calls take the UTF-16 path itself (the W functions); this is the same
// path, separators unchanged, in UTF-8 for messages and logs.
std::string NativePath(const std::u16string& path) { return Utf16ToUtf8(path); }

std::u16string ShownNativePath(const std::u16string& path) { return ShownName(path); }

std::u16string ErrorText(uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::u16string text;
  if (length != 0 && buffer != nullptr) {
    // System messages end in a line break, sometimes after a space.
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
      --length;
    text.assign(win32::Utf16(buffer), length);
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) {
    // As strerror words a code it does not know.
    const std::string number = std::to_string(code);
    text = u"Unknown error " + std::u16string(number.begin(), number.end());
  }
  return text;
}

}  // namespace base
