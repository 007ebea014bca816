#include <cerrno>
#include <cstring>

#include "platform/last_error.h"
#include "platform/text.h"

namespace platform {

namespace {

// strerror_r comes in two shapes; each overload takes the result of one.
[[maybe_unused]] const char* Message(int /*result*/, const char* buffer) { return buffer; }
[[maybe_unused]] const char* Message(const char* result, const char* /*buffer*/) { return result; }

}  // namespace

uint32_t LastErrorCode() { return static_cast<uint32_t>(errno); }

void SetLastErrorCode(uint32_t code) { errno = static_cast<int>(code); }

std::u16string ErrorText(uint32_t code) {
  char buffer[256] = {0};
  const char* text = Message(strerror_r(static_cast<int>(code), buffer, sizeof(buffer)), buffer);
  if (text == nullptr) return std::u16string();
  return Utf8ToUtf16(text, std::strlen(text));
}

}  // namespace platform
