/*
 * Moves text between UTF-16 and byte strings one unit at a time, for the number templates.
 */
#include "common/config/config_conversion.h"

namespace rtsconfig {

bool NarrowAscii(const std::u16string& text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (char16_t unit : text) {
    if (unit > 0x7f) return false;
    out.push_back(static_cast<char>(unit));
  }
  return true;
}

std::u16string WidenAscii(const std::string& text) {
  std::u16string wide;
  wide.reserve(text.size());
  // The step through unsigned char prevents sign extension: byte 0xe9 becomes 0x00e9, not 0xffe9.
  for (char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

}  // namespace rtsconfig
