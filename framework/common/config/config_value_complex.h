// A configuration value that is itself a message: the value's message holds the nested
// message's name ID (unsigned 32-bit field 0x70005) and the nested message as an item.
// Only the two message slots convert.
#pragma once

#include "common/config/config_value.h"

class CConfigValueComplex : public CConfigValue {
 public:
  CConfigValueComplex();

  // The item of the value's message named by the nested name ID becomes out's message.
  int32_t GetValue(TARN_DataHandleWrapper& out) const override;
  using CConfigValue::GetValue;
  int32_t SetValue(const TARN_DataHandleWrapper& in) override;
  using CConfigValue::SetValue;

  uint32_t NestedNameID() const { return m_uiNestedNameID; }
  // After the value's message was taken from a command message.
  void ReadNestedNameID();

 private:
  uint32_t m_uiNestedNameID = 0;
};
