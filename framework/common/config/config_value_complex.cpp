/*
 * Wraps a message inside the value's message and finds it again by name ID. The cached ID is the
 * lookup key, so it must change together with the message: SetValue takes it from the input,
 * ReadNestedNameID from the stored field.
 */
#include "common/config/config_value_complex.h"

#include "common/result_codes.h"
#include "tarn/tarn_msg.h"

CConfigValueComplex::CConfigValueComplex() : CConfigValue(rtsconfig::kValueComplex) {}

int32_t CConfigValueComplex::GetValue(TARN_DataHandleWrapper& out) const {
  TARN_Msg_GetDataAt(ValueMessage().Handle(), m_uiNestedNameID, 0, &out.Handle());
  return rts::kOk;
}

int32_t CConfigValueComplex::SetValue(const TARN_DataHandleWrapper& in) {
  uint32_t nameID = 0;
  TARN_Msg_GetNameID(in.Handle(), &nameID);
  m_uiNestedNameID = nameID;
  TARN_DataHandleWrapper fresh(rtsconfig::kValueNameID);
  // The ID is written beside the item so that a reader of the message can learn which item to
  // fetch.
  TARN_Msg_PutUInt32(fresh.Handle(), rtsconfig::kFieldValue, nameID);
  TARN_Msg_PutData(fresh.Handle(), in.Handle());
  StoreMessage(fresh);
  return rts::kOk;
}

void CConfigValueComplex::ReadNestedNameID() {
  uint32_t nameID = 0;
  TARN_Msg_GetUInt32At(ValueMessage().Handle(), rtsconfig::kFieldValue, 0, &nameID);
  m_uiNestedNameID = nameID;
}
