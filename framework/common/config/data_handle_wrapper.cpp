#include "common/config/data_handle_wrapper.h"

#include "tarn/tarn_msg.h"

TARN_DataHandleWrapper::TARN_DataHandleWrapper(uint32_t nameID) { TARN_Msg_CreateDataHandle(nameID, &m_handle); }

TARN_DataHandleWrapper::~TARN_DataHandleWrapper() { Reset(); }

int32_t TARN_DataHandleWrapper::ShareFrom(TARN_DataHandle source) { return TARN_Msg_ShareDataHandle(source, &m_handle); }

void TARN_DataHandleWrapper::Reset() {
  if (!IsNull()) TARN_Msg_DestroyDataHandle(&m_handle);
  m_handle = TARN_DataHandle{0, 0};
}

TARN_DataHandle* TARN_DataHandleWrapper::HandleIn(void* wrapperLayout) {
  return reinterpret_cast<TARN_DataHandle*>(static_cast<unsigned char*>(wrapperLayout) + kTarnWrapperHandleOffset);
}
