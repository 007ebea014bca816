/*
 * Keeps a configuration value as one text field of a message and converts at the edges. Numeric
 * reads fetch the text through Stored, parse it at 64 bits and then narrow it to the caller's
 * type; numeric writes become text and go on to the string SetValue. That overload is therefore
 * the one place here where a new message is built and stored.
 */
#include "common/config/config_value_wstr.h"

#include <cstdint>
#include <new>
#include <type_traits>

#include "common/config/config_conversion.h"
#include "common/result_codes.h"
#include "tarn/tarn_msg.h"

CConfigValueWstr::CConfigValueWstr() : CConfigValue(rtsconfig::kValueWString) {}

int32_t CConfigValueWstr::Stored(std::u16string& text) const {
  const int32_t result = ValueMessage().GetWString(rtsconfig::kFieldValue, text);
  // Only lack of memory is passed on, as a text exists then but could not be read. Other failures,
  // such as an absent field, count as success with whatever text was read.
  return result == rts::kErrNoMemory ? result : rts::kOk;
}

template <typename U>
int32_t CConfigValueWstr::ReadNumber(U& out) const {
  std::u16string text;
  const int32_t stored = Stored(text);
  if (stored < 0) return stored;
  // Signed targets and bool go through the signed 64-bit reading of the text, unsigned
  // targets through the unsigned one, where "-" wraps.
  using Wide =
      typename std::conditional<std::is_signed<U>::value || std::is_same<U, bool>::value, int64_t, uint64_t>::type;
  Wide number = 0;
  if (!rtsconfig::ParseDecimal(text, number)) return rts::kErrBadArgument;
  if constexpr (std::is_same<U, bool>::value) {
    // Nonzero is true, so "2" and "-1" both read as true without a range check.
    out = number != 0;
    return rts::kOk;
  } else {
    // A number that parses at 64 bits can still be too wide for U, such as 300 for uint8_t; a
    // false from FitInto becomes kErrBadArgument.
    return rtsconfig::FitInto(number, out) ? rts::kOk : rts::kErrBadArgument;
  }
}

template <typename U>
int32_t CConfigValueWstr::WriteNumber(U in) {
  try {
    if constexpr (std::is_same<U, bool>::value) {
      // Hand over text, not the number itself: a numeric argument would pick an overload that
      // calls WriteNumber again without end.
      return SetValue(rtsconfig::BoolText(in));
    } else {
      return SetValue(rtsconfig::IntegerText(in));
    }
  } catch (const std::bad_alloc&) {
    return rts::kErrNoMemory;
  }
}

int32_t CConfigValueWstr::GetValue(std::u16string& out) const {
  std::u16string text;
  const int32_t stored = Stored(text);
  if (stored < 0) return stored;
  // Swapped in only after a good read, so a failure leaves the caller's string as it was.
  out.swap(text);
  return rts::kOk;
}

int32_t CConfigValueWstr::SetValue(const std::u16string& in) {
  // Message texts carry 32-bit lengths.
  if (in.size() > UINT32_MAX) return rts::kErrBadArgument;
  TARN_DataHandleWrapper fresh(rtsconfig::kValueNameID);
  TARN_Msg_PutWString(fresh.Handle(), rtsconfig::kFieldValue, in.data(), static_cast<uint32_t>(in.size()));
  StoreMessage(fresh);
  return rts::kOk;
}

int32_t CConfigValueWstr::GetValue(uint64_t& out) const { return ReadNumber(out); }
int32_t CConfigValueWstr::GetValue(uint32_t& out) const { return ReadNumber(out); }
int32_t CConfigValueWstr::GetValue(uint16_t& out) const { return ReadNumber(out); }
int32_t CConfigValueWstr::GetValue(uint8_t& out) const { return ReadNumber(out); }
int32_t CConfigValueWstr::GetValue(int64_t& out) const { return ReadNumber(out); }
int32_t CConfigValueWstr::GetValue(int32_t& out) const { return ReadNumber(out); }
int32_t CConfigValueWstr::GetValue(int16_t& out) const { return ReadNumber(out); }
int32_t CConfigValueWstr::GetValue(int8_t& out) const { return ReadNumber(out); }
int32_t CConfigValueWstr::GetValue(bool& out) const { return ReadNumber(out); }
int32_t CConfigValueWstr::SetValue(uint64_t in) { return WriteNumber(in); }
int32_t CConfigValueWstr::SetValue(uint32_t in) { return WriteNumber(in); }
int32_t CConfigValueWstr::SetValue(uint16_t in) { return WriteNumber(in); }
int32_t CConfigValueWstr::SetValue(uint8_t in) { return WriteNumber(in); }
int32_t CConfigValueWstr::SetValue(int64_t in) { return WriteNumber(in); }
int32_t CConfigValueWstr::SetValue(int32_t in) { return WriteNumber(in); }
int32_t CConfigValueWstr::SetValue(int16_t in) { return WriteNumber(in); }
int32_t CConfigValueWstr::SetValue(int8_t in) { return WriteNumber(in); }
int32_t CConfigValueWstr::SetValue(bool in) { return WriteNumber(in); }
