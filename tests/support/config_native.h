// Native values of the eleven configuration value types (the message type aside) as one
// variant, so that conversion tests can be tables.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <ostream>
#include <string>
#include <variant>

#include "common/config/config_value.h"

namespace configtest {

using Native =
    std::variant<bool, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t, uint64_t, std::u16string>;

inline Native Wide(const char16_t* text) { return std::u16string(text); }
inline Native Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline int32_t SetNative(CConfigValue& value, const Native& in) {
  return std::visit([&](const auto& v) { return value.SetValue(v); }, in);
}

// Reads into target, whose alternative chooses the getter; a failed read leaves it.
inline int32_t GetNative(const CConfigValue& value, Native& target) {
  return std::visit([&](auto& v) { return value.GetValue(v); }, target);
}

// Zero (false, empty text) in the native type of a type code from 2 to 11.
inline Native ZeroOf(uint32_t code) {
  switch (code) {
    case 2:
      return false;
    case 3:
      return int8_t{0};
    case 4:
      return int16_t{0};
    case 5:
      return int32_t{0};
    case 6:
      return int64_t{0};
    case 7:
      return uint8_t{0};
    case 8:
      return uint16_t{0};
    case 9:
      return uint32_t{0};
    case 10:
      return uint64_t{0};
    default:
      return std::u16string();
  }
}

// The value read back in its own type.
inline Native OwnValue(const CConfigValue& value) {
  Native target = ZeroOf(value.GetType());
  GetNative(value, target);
  return target;
}

inline std::string Describe(const Native& value) {
  static const char* const kTypes[] = {"bool", "i8", "i16", "i32", "i64", "u8", "u16", "u32", "u64", "text"};
  std::string out = std::string(kTypes[value.index()]) + "(";
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::u16string>) {
          out += '"';
          for (char16_t c : v) out += c < 0x80 ? static_cast<char>(c) : '?';
          out += '"';
        } else if constexpr (std::is_same_v<V, bool>) {
          out += v ? "true" : "false";
        } else {
          out += std::to_string(v);
        }
      },
      value);
  return out + ")";
}

}  // namespace configtest
