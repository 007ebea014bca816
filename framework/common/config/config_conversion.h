// The conversions behind the configuration values: range-checked casts between the
// integer types and the decimal text rules, on Boost's numeric_cast and lexical_cast.
// Every function reports failure by its result and never throws.
#pragma once

#include <boost/lexical_cast.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace rtsconfig {

// The text as ASCII; false when it holds any other unit, which no number contains (a
// plain narrowing could turn some letter's low byte into a digit).
bool NarrowAscii(const std::u16string& text, std::string& out);
std::u16string WidenAscii(const std::string& text);

// Integer to integer: fails when the value lies outside To's range.
template <typename To, typename From>
bool FitInto(From value, To& out) {
  static_assert(std::is_integral<To>::value && std::is_integral<From>::value, "integers only");
  try {
    out = boost::numeric_cast<To>(value);
    return true;
  } catch (const boost::bad_numeric_cast&) {
    return false;
  }
}

// The whole text a decimal number with an optional sign, nothing else; into an
// unsigned type a leading "-" wraps modulo 2^width ("-1" is the largest value), a
// magnitude beyond the type's range fails. For bool: the last character the digit 1 or
// 0, every earlier one 0, and an optional leading "+" ("-" only before 0).
template <typename T>
bool ParseDecimal(const std::u16string& text, T& out) {
  static_assert(std::is_integral<T>::value && (std::is_same<T, bool>::value || sizeof(T) > 1),
                "8-bit integers take no text");
  std::string narrow;
  if (!NarrowAscii(text, narrow)) return false;
  try {
    if constexpr (sizeof(T) == 2) {
      // Boost's reading of a 16-bit type multiplies in int, which overflows (undefined
      // behaviour) on some texts: read the 32-bit counterpart and narrow it by the same
      // rules.
      if constexpr (std::is_signed<T>::value) {
        return FitInto(boost::lexical_cast<int32_t>(narrow), out);
      } else {
        const bool negative = !narrow.empty() && narrow[0] == '-';
        const std::string digits = negative ? narrow.substr(1) : narrow;
        if (negative && (digits.empty() || digits[0] == '+' || digits[0] == '-')) return false;
        const uint32_t magnitude = boost::lexical_cast<uint32_t>(digits);
        if (magnitude > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(negative ? 0u - magnitude : magnitude);
        return true;
      }
    } else {
      out = boost::lexical_cast<T>(narrow);
      return true;
    }
  } catch (const boost::bad_lexical_cast&) {
    return false;
  }
}

// An 8-bit value's text is the one character of that code, widened as the "C" locale
// widens a byte; wider integers give their decimal text with a minus sign when negative.
template <typename T>
std::u16string IntegerText(T value) {
  static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value, "integers only");
  if (sizeof(T) == 1) return std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(value)));
  return WidenAscii(boost::lexical_cast<std::string>(value));
}

inline std::u16string BoolText(bool value) { return value ? u"1" : u"0"; }

}  // namespace rtsconfig
