// A typed configuration value, kept inside a host message of its own so that it travels
// in a command message unchanged. Each class hands its value out as, and takes it in
// from, the eleven native types with range-checked conversion; a conversion that is not
// supported or does not fit answers 0xe0ff0007 and leaves the output (or the stored
// value) unchanged. Conversion errors never leave an operation.
#pragma once

#include <boost/core/noncopyable.hpp>
#include <cstdint>
#include <string>

#include "common/config/config_message_ids.h"
#include "common/config/data_handle_wrapper.h"

class CConfigValue : private boost::noncopyable {
 public:
  virtual ~CConfigValue() = 0;
  virtual uint32_t GetType() const;

  // The getter of type code c comes 13 - c places after the destructor, the setter
  // 24 - c: commands rely on the order, which follows the type codes downwards.
  virtual int32_t GetValue(std::u16string& out) const;
  virtual int32_t GetValue(uint64_t& out) const;
  virtual int32_t GetValue(uint32_t& out) const;
  virtual int32_t GetValue(uint16_t& out) const;
  virtual int32_t GetValue(uint8_t& out) const;
  virtual int32_t GetValue(int64_t& out) const;
  virtual int32_t GetValue(int32_t& out) const;
  virtual int32_t GetValue(int16_t& out) const;
  virtual int32_t GetValue(int8_t& out) const;
  virtual int32_t GetValue(bool& out) const;
  virtual int32_t GetValue(TARN_DataHandleWrapper& out) const;
  virtual int32_t SetValue(const std::u16string& in);
  virtual int32_t SetValue(uint64_t in);
  virtual int32_t SetValue(uint32_t in);
  virtual int32_t SetValue(uint16_t in);
  virtual int32_t SetValue(uint8_t in);
  virtual int32_t SetValue(int64_t in);
  virtual int32_t SetValue(int32_t in);
  virtual int32_t SetValue(int16_t in);
  virtual int32_t SetValue(int8_t in);
  virtual int32_t SetValue(bool in);
  virtual int32_t SetValue(const TARN_DataHandleWrapper& in);

  // Puts the type code (field 0x70007) and the value's message (item 0x70005) into a
  // command message; a value without a type code writes nothing.
  virtual int32_t AppendToMessage(TARN_DataHandleWrapper& commandMessage) const;

  // The value's own message: name ID 0x70005 once a value was stored here, 0 while empty.
  TARN_DataHandleWrapper& ValueMessage() { return m_valueMessage; }
  const TARN_DataHandleWrapper& ValueMessage() const { return m_valueMessage; }

 protected:
  // With a new, empty message.
  explicit CConfigValue(uint32_t type);
  // Makes a freshly filled message (name ID 0x70005) the value's message.
  void StoreMessage(const TARN_DataHandleWrapper& filled);

 private:
  uint32_t m_uiType;
  TARN_DataHandleWrapper m_valueMessage;
};

// The type code that stands for a native type.
template <typename T>
inline constexpr uint32_t kConfigTypeCodeOf = rtsconfig::kValueNone;
template <>
inline constexpr uint32_t kConfigTypeCodeOf<TARN_DataHandleWrapper> = rtsconfig::kValueComplex;
template <>
inline constexpr uint32_t kConfigTypeCodeOf<bool> = rtsconfig::kValueBool;
template <>
inline constexpr uint32_t kConfigTypeCodeOf<int8_t> = rtsconfig::kValueInt8;
template <>
inline constexpr uint32_t kConfigTypeCodeOf<int16_t> = rtsconfig::kValueInt16;
template <>
inline constexpr uint32_t kConfigTypeCodeOf<int32_t> = rtsconfig::kValueInt32;
template <>
inline constexpr uint32_t kConfigTypeCodeOf<int64_t> = rtsconfig::kValueInt64;
template <>
inline constexpr uint32_t kConfigTypeCodeOf<uint8_t> = rtsconfig::kValueUInt8;
template <>
inline constexpr uint32_t kConfigTypeCodeOf<uint16_t> = rtsconfig::kValueUInt16;
template <>
inline constexpr uint32_t kConfigTypeCodeOf<uint32_t> = rtsconfig::kValueUInt32;
template <>
inline constexpr uint32_t kConfigTypeCodeOf<uint64_t> = rtsconfig::kValueUInt64;
template <>
inline constexpr uint32_t kConfigTypeCodeOf<std::u16string> = rtsconfig::kValueWString;
