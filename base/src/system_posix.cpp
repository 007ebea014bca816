/*
 * Rewrites backslashes in UTF-16 paths as slashes, giving UTF-8 or a form for display, and turns
 * system error numbers into UTF-16 text.
 */
#include <cstring>

#include "base/shown_name.h"
#include "base/system.h"
#include "base/utf.h"

namespace base {

namespace {

// strerror_r comes in two shapes; each overload takes the result of one.
[[maybe_unused]] const char* Message(int /*result*/, const char* buffer) { return buffer; }
[[maybe_unused]] const char* Message(const char* result, const char* /*buffer*/) { return result; }

}  // namespace

std::string NativePath(const std::u16string& path) {
  std::u16string mapped(path);
  for (char16_t& c : mapped) {
    if (c == u'\\') c = u'/';
  }
  return Utf16ToUtf8(mapped);
}

std::u16string ShownNativePath(const std::u16string& path) {
  std::u16string mapped(path);
  for (char16_t& c : mapped) {
    if (c == u'\\') c = u'/';
  }
  return ShownName(mapped);
}

std::u16string ErrorText(uint32_t code) {
  char buffer[256] = {0};
  // The return type of strerror_r picks the overload: an int means the text is in buffer, while a
  // returned pointer may lead elsewhere and leave buffer empty.
  const char* text = Message(strerror_r(static_cast<int>(code), buffer, sizeof(buffer)), buffer);
  if (text == nullptr) return std::u16string();
  return Utf8ToUtf16(text, std::strlen(text));
}

}  // namespace base
