// File names from arbitrary bytes, as the hosts build cache keys from them. The lossless
// text of a name gives exactly its bytes back, so two names never share a key; a name
// that is valid UTF-8 keeps the text (and so the key) the plain conversion gives, so
// records made from such names before stay valid; and the plain conversions never fail.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "support/fuzz_check.h"

namespace {

// Well-formed UTF-8: the plain conversion replaced nothing and gives the bytes back.
bool IsUtf8(const std::string& bytes, const std::u16string& plain) {
  return plain.find(u'\xFFFD') == std::u16string::npos && platform::Utf16ToUtf8(plain) == bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string text = platform::BytesToUtf16Lossless(bytes);
  std::string back;
  FUZZ_CHECK(platform::Utf16ToBytesLossless(text.data(), text.size(), &back));
  FUZZ_CHECK(back == bytes);
  FUZZ_CHECK(text.size() <= bytes.size());

  const std::u16string plain = platform::Utf8ToUtf16(bytes);
  if (IsUtf8(bytes, plain)) FUZZ_CHECK(text == plain);

  // The same bytes read as UTF-16 units: refused, or a byte string whose own text
  // converts back to it.
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(&units[0], data, units.size() * sizeof(char16_t));
  std::string named;
  if (platform::Utf16ToBytesLossless(units.data(), units.size(), &named)) {
    std::string again;
    const std::u16string canonical = platform::BytesToUtf16Lossless(named);
    FUZZ_CHECK(platform::Utf16ToBytesLossless(canonical.data(), canonical.size(), &again) && again == named);
  }
  platform::Utf16ToUtf8(units);
  return 0;
}
