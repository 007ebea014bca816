// An integer configuration value of one of the eight integer type codes. The 32-bit
// types are stored as 32-bit message values, the others as little-endian byte blocks
// of their width.
#pragma once

#include "common/config/config_value.h"

template <typename T>
class CConfigValueInt : public CConfigValue {
 public:
  CConfigValueInt();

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
  // An empty message reads as 0.
  T Stored() const;
  void Store(T value);
  template <typename U>
  int32_t ReadInto(U& out) const;
  template <typename U>
  int32_t WriteFrom(U in);
};

extern template class CConfigValueInt<int8_t>;
extern template class CConfigValueInt<int16_t>;
extern template class CConfigValueInt<int32_t>;
extern template class CConfigValueInt<int64_t>;
extern template class CConfigValueInt<uint8_t>;
extern template class CConfigValueInt<uint16_t>;
extern template class CConfigValueInt<uint32_t>;
extern template class CConfigValueInt<uint64_t>;
