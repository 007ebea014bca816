// A wide-string configuration value, stored as UTF-16 text. Numbers read from it must
// be the whole text; numbers written to it become the text an integer value gives.
#pragma once

#include "common/config/config_value.h"

class CConfigValueWstr : public CConfigValue {
 public:
  CConfigValueWstr();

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
  // The text, empty for an empty message; 0xe0190016 when a long text found no memory.
  int32_t Stored(std::u16string& text) const;
  template <typename U>
  int32_t ReadNumber(U& out) const;
  template <typename U>
  int32_t WriteNumber(U in);
};
