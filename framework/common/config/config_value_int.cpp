/*
 * Implements the integer values of eight types with one template. The two 32-bit types use the
 * message's own integer fields; the other widths travel as a binary block with the lowest byte
 * first, whatever the machine's byte order. Getters read with Stored and then convert, while
 * setters convert first and call Store only on success, so a refused input leaves the message
 * alone.
 */
#include "common/config/config_value_int.h"

#include <new>
#include <type_traits>

#include "common/config/config_conversion.h"
#include "common/result_codes.h"
#include "tarn/tarn_msg.h"

using rtsconfig::kFieldValue;

template <typename T>
CConfigValueInt<T>::CConfigValueInt() : CConfigValue(kConfigTypeCodeOf<T>) {}

// Must mirror Store: the branch chosen for T decides which kind of field is read.
template <typename T>
T CConfigValueInt<T>::Stored() const {
  const TARN_DataHandle& h = ValueMessage().Handle();
  if constexpr (std::is_same<T, int32_t>::value) {
    int32_t value = 0;
    TARN_Msg_GetInt32At(h, kFieldValue, 0, &value);
    return value;
  } else if constexpr (std::is_same<T, uint32_t>::value) {
    uint32_t value = 0;
    TARN_Msg_GetUInt32At(h, kFieldValue, 0, &value);
    return value;
  } else {
    // A block of another width from the host reads as far as it goes, never further.
    unsigned char bytes[sizeof(T)] = {};
    uint32_t length = 0;
    // The size passed is that of the buffer. Bytes the call leaves alone stay zero, so a lone byte
    // 0xff read as int16_t gives 255, not -1.
    TARN_Msg_GetBinaryAt(h, kFieldValue, 0, bytes, sizeof(T), &length);
    using Unsigned = typename std::make_unsigned<T>::type;
    Unsigned value = 0;
    // Runs from the highest byte down: for 0x34, 0x12 the value is first 0x12, then 0x1200 | 0x34
    // = 0x1234. The test decrements after comparing because size_t cannot go below zero.
    for (size_t i = sizeof(T); i-- > 0;) value = static_cast<Unsigned>((value << 8) | bytes[i]);
    return static_cast<T>(value);
  }
}

template <typename T>
void CConfigValueInt<T>::Store(T value) {
  TARN_DataHandleWrapper fresh(rtsconfig::kValueNameID);
  if constexpr (std::is_same<T, int32_t>::value) {
    TARN_Msg_PutInt32(fresh.Handle(), kFieldValue, value);
  } else if constexpr (std::is_same<T, uint32_t>::value) {
    TARN_Msg_PutUInt32(fresh.Handle(), kFieldValue, value);
  } else {
    using Unsigned = typename std::make_unsigned<T>::type;
    unsigned char bytes[sizeof(T)];
    // The unsigned form makes the shifts bring in zeros. As int16_t, -2 becomes 0xfffe and is
    // written as 0xfe, 0xff.
    Unsigned bits = static_cast<Unsigned>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
      bytes[i] = static_cast<unsigned char>(bits & 0xff);
      bits = static_cast<Unsigned>(bits >> 8);
    }
    TARN_Msg_PutBinary(fresh.Handle(), kFieldValue, bytes, sizeof(T));
  }
  StoreMessage(fresh);
}

// Every getter ends here, with U as the output type. A stored 300 is refused for uint8_t, leaving
// the output unchanged, but gives true for bool and "300" as text.
template <typename T>
template <typename U>
int32_t CConfigValueInt<T>::ReadInto(U& out) const {
  const T value = Stored();
  if constexpr (std::is_same<U, bool>::value) {
    out = value != 0;
    return rts::kOk;
  } else if constexpr (std::is_same<U, std::u16string>::value) {
    try {
      // Building the text may allocate; catching the exception here keeps it from leaving the
      // getter. The width matters: 65 gives "A" from an 8-bit value and "65" from a wider one.
      out = rtsconfig::IntegerText(value);
    } catch (const std::bad_alloc&) {
      return rts::kErrNoMemory;
    }
    return rts::kOk;
  } else {
    return rtsconfig::FitInto(value, out) ? rts::kOk : rts::kErrBadArgument;
  }
}

// Takes numbers by value, not by bit pattern: -1 is refused for a uint16_t value, although the
// text "-1" is accepted there and stores 65535.
template <typename T>
template <typename U>
int32_t CConfigValueInt<T>::WriteFrom(U in) {
  T value = 0;
  if constexpr (std::is_same<U, bool>::value) {
    value = in ? 1 : 0;
  } else if (!rtsconfig::FitInto(in, value)) {
    return rts::kErrBadArgument;
  }
  Store(value);
  return rts::kOk;
}

// The choice has to be made at compile time, because ParseDecimal does not compile for 8-bit
// types. In the other branch a failed parse returns before Store, so the old value remains.
template <typename T>
int32_t CConfigValueInt<T>::SetValue(const std::u16string& in) {
  if constexpr (sizeof(T) == 1) {
    (void)in;
    return rts::kErrBadArgument;  // an 8-bit value is a character, never read from text
  } else {
    T value = 0;
    if (!rtsconfig::ParseDecimal(in, value)) return rts::kErrBadArgument;
    Store(value);
    return rts::kOk;
  }
}

// This overload and those below only select the U for ReadInto or WriteFrom; the rules are kept
// there.
template <typename T>
int32_t CConfigValueInt<T>::GetValue(std::u16string& out) const {
  return ReadInto(out);
}
template <typename T>
int32_t CConfigValueInt<T>::GetValue(uint64_t& out) const {
  return ReadInto(out);
}
template <typename T>
int32_t CConfigValueInt<T>::GetValue(uint32_t& out) const {
  return ReadInto(out);
}
template <typename T>
int32_t CConfigValueInt<T>::GetValue(uint16_t& out) const {
  return ReadInto(out);
}
template <typename T>
int32_t CConfigValueInt<T>::GetValue(uint8_t& out) const {
  return ReadInto(out);
}
template <typename T>
int32_t CConfigValueInt<T>::GetValue(int64_t& out) const {
  return ReadInto(out);
}
template <typename T>
int32_t CConfigValueInt<T>::GetValue(int32_t& out) const {
  return ReadInto(out);
}
template <typename T>
int32_t CConfigValueInt<T>::GetValue(int16_t& out) const {
  return ReadInto(out);
}
template <typename T>
int32_t CConfigValueInt<T>::GetValue(int8_t& out) const {
  return ReadInto(out);
}
template <typename T>
int32_t CConfigValueInt<T>::GetValue(bool& out) const {
  return ReadInto(out);
}
template <typename T>
int32_t CConfigValueInt<T>::SetValue(uint64_t in) {
  return WriteFrom(in);
}
template <typename T>
int32_t CConfigValueInt<T>::SetValue(uint32_t in) {
  return WriteFrom(in);
}
template <typename T>
int32_t CConfigValueInt<T>::SetValue(uint16_t in) {
  return WriteFrom(in);
}
template <typename T>
int32_t CConfigValueInt<T>::SetValue(uint8_t in) {
  return WriteFrom(in);
}
template <typename T>
int32_t CConfigValueInt<T>::SetValue(int64_t in) {
  return WriteFrom(in);
}
template <typename T>
int32_t CConfigValueInt<T>::SetValue(int32_t in) {
  return WriteFrom(in);
}
template <typename T>
int32_t CConfigValueInt<T>::SetValue(int16_t in) {
  return WriteFrom(in);
}
template <typename T>
int32_t CConfigValueInt<T>::SetValue(int8_t in) {
  return WriteFrom(in);
}
template <typename T>
int32_t CConfigValueInt<T>::SetValue(bool in) {
  return WriteFrom(in);
}

// The member definitions are visible only in this source file, so each type in use needs its line
// here or its members will not link. These are the eight types the factory creates.
template class CConfigValueInt<int8_t>;
template class CConfigValueInt<int16_t>;
template class CConfigValueInt<int32_t>;
template class CConfigValueInt<int64_t>;
template class CConfigValueInt<uint8_t>;
template class CConfigValueInt<uint16_t>;
template class CConfigValueInt<uint32_t>;
template class CConfigValueInt<uint64_t>;
