/*
 * Supplies what the typed values share: a type code fixed at construction, a message holding the
 * value, and conversions that refuse by default. A derived class overrides just the conversions it
 * supports and hands each newly built message to StoreMessage. AppendToMessage then puts code and
 * message together into a command.
 */
#include "common/config/config_value.h"

#include "common/result_codes.h"
#include "tarn/tarn_msg.h"

CConfigValue::CConfigValue(uint32_t type) : m_uiType(type), m_valueMessage(0) {}

// The destructor is pure virtual but still needs this body, because derived destructors call it.
CConfigValue::~CConfigValue() = default;

uint32_t CConfigValue::GetType() const { return m_uiType; }

// These defaults touch neither the output nor the stored value, so an overload that a class does
// not override reports an unsupported conversion.
int32_t CConfigValue::GetValue(std::u16string&) const { return rts::kErrBadArgument; }
int32_t CConfigValue::GetValue(uint64_t&) const { return rts::kErrBadArgument; }
int32_t CConfigValue::GetValue(uint32_t&) const { return rts::kErrBadArgument; }
int32_t CConfigValue::GetValue(uint16_t&) const { return rts::kErrBadArgument; }
int32_t CConfigValue::GetValue(uint8_t&) const { return rts::kErrBadArgument; }
int32_t CConfigValue::GetValue(int64_t&) const { return rts::kErrBadArgument; }
int32_t CConfigValue::GetValue(int32_t&) const { return rts::kErrBadArgument; }
int32_t CConfigValue::GetValue(int16_t&) const { return rts::kErrBadArgument; }
int32_t CConfigValue::GetValue(int8_t&) const { return rts::kErrBadArgument; }
int32_t CConfigValue::GetValue(bool&) const { return rts::kErrBadArgument; }
int32_t CConfigValue::GetValue(TARN_DataHandleWrapper&) const { return rts::kErrBadArgument; }
int32_t CConfigValue::SetValue(const std::u16string&) { return rts::kErrBadArgument; }
int32_t CConfigValue::SetValue(uint64_t) { return rts::kErrBadArgument; }
int32_t CConfigValue::SetValue(uint32_t) { return rts::kErrBadArgument; }
int32_t CConfigValue::SetValue(uint16_t) { return rts::kErrBadArgument; }
int32_t CConfigValue::SetValue(uint8_t) { return rts::kErrBadArgument; }
int32_t CConfigValue::SetValue(int64_t) { return rts::kErrBadArgument; }
int32_t CConfigValue::SetValue(int32_t) { return rts::kErrBadArgument; }
int32_t CConfigValue::SetValue(int16_t) { return rts::kErrBadArgument; }
int32_t CConfigValue::SetValue(int8_t) { return rts::kErrBadArgument; }
int32_t CConfigValue::SetValue(bool) { return rts::kErrBadArgument; }
int32_t CConfigValue::SetValue(const TARN_DataHandleWrapper&) { return rts::kErrBadArgument; }

// The check comes before the first put, so a refused value leaves the command message unchanged.
// The code is written as a signed field because CreateConfigValueFromMessage reads it as one.
int32_t CConfigValue::AppendToMessage(TARN_DataHandleWrapper& commandMessage) const {
  if (m_uiType == rtsconfig::kValueNone) return rts::kErrBadArgument;
  TARN_Msg_PutInt32(commandMessage.Handle(), rtsconfig::kFieldValueType, static_cast<int32_t>(m_uiType));
  TARN_Msg_PutData(commandMessage.Handle(), m_valueMessage.Handle());
  return rts::kOk;
}

// Callers pass a local wrapper that ends with their scope; the share taken here keeps the message
// for the value.
void CConfigValue::StoreMessage(const TARN_DataHandleWrapper& filled) { m_valueMessage.ShareFrom(filled.Handle()); }
