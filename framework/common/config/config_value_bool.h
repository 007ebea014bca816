// A bool configuration value, stored as the signed 32-bit value 1 or 0.
#pragma once

#include "common/config/config_value.h"

// Holds a flag that converts to and from text and the integer types, while the message overloads
// keep the base's refusal. Overriding some overloads hides the rest of the same name, so the using
// declarations are what keep the message overloads callable through this class.
class CConfigValueBool : public CConfigValue {
 public:
  CConfigValueBool();

  int32_t GetValue(std::u16string& out) const override;
  int32_t GetValue(uint64_t& out) const override;
  int32_t GetValue(uint32_t& out) const override;
  int32_t GetValue(uint16_t& out) const override;
  int32_t GetValue(uint8_t& out) const override;
  int32_t GetValue(int64_t& out) const override;
  int32_t GetValue(int32_t& out) const override;
  int32_t GetValue(int16_t& out) const override;
  int32_t GetValue(int8_t& out) const override;
  int32_t GetValue(bool& out) const override;
  using CConfigValue::GetValue;  // no message: not supported
  int32_t SetValue(const std::u16string& in) override;
  int32_t SetValue(uint64_t in) override;
  int32_t SetValue(uint32_t in) override;
  int32_t SetValue(uint16_t in) override;
  int32_t SetValue(uint8_t in) override;
  int32_t SetValue(int64_t in) override;
  int32_t SetValue(int32_t in) override;
  int32_t SetValue(int16_t in) override;
  int32_t SetValue(int8_t in) override;
  int32_t SetValue(bool in) override;
  using CConfigValue::SetValue;

 private:
  bool Stored() const;
  // Reports kOk in every case, which lets the setters return its result directly.
  int32_t Store(bool flag);
  // Defined in the source file, which works because only this class's getters there use it.
  template <typename U>
  int32_t ReadInto(U& out) const;
};
