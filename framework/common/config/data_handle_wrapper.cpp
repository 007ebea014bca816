#include "common/config/data_handle_wrapper.h"

#include <memory>
#include <new>

#include "common/result_codes.h"
#include "tarn/tarn_msg.h"

static_assert(sizeof(TARN_DataHandleWrapper) == kTarnWrapperHandleOffset + sizeof(TARN_DataHandle),
              "the host finds the handle right after the table pointer");

namespace {

constexpr uint32_t kStackChars = 1024;

// Both text reads share the length query, the buffer choice and the cut at the first
// NUL; Read is the library's read for the character type.
template <typename Char, typename Read>
int32_t ReadText(const TARN_DataHandle& handle, uint32_t fieldID, std::basic_string<Char>& out, Read read) {
  out.clear();
  uint32_t length = 0;
  const int32_t asked = read(handle, fieldID, 0, nullptr, 0, &length);
  if (length == 0) return asked;
  // The length comes from the host: size the buffer in 64 bits so that +1 cannot wrap.
  const uint64_t chars = static_cast<uint64_t>(length) + 1;
  Char stackBuffer[kStackChars];
  std::unique_ptr<Char[]> heapBuffer;
  Char* buffer = stackBuffer;
  if (chars > kStackChars) {
    heapBuffer.reset(new (std::nothrow) Char[chars]);
    if (!heapBuffer) return rts::kErrNoMemory;
    buffer = heapBuffer.get();
  }
  buffer[0] = 0;
  uint32_t copied = 0;
  const int32_t result = read(handle, fieldID, 0, buffer, length + 1, &copied);
  buffer[length] = 0;
  out.assign(buffer);  // up to the first NUL
  return result;
}

}  // namespace

TARN_DataHandleWrapper::TARN_DataHandleWrapper(uint32_t nameID) { TARN_Msg_CreateDataHandle(nameID, &m_handle); }

TARN_DataHandleWrapper::~TARN_DataHandleWrapper() { Reset(); }

int32_t TARN_DataHandleWrapper::ShareFrom(TARN_DataHandle source) {
  return TARN_Msg_ShareDataHandle(source, &m_handle);
}

void TARN_DataHandleWrapper::Reset() {
  if (!IsNull()) TARN_Msg_DestroyDataHandle(&m_handle);
  m_handle = TARN_DataHandle{0, 0};
}

int32_t TARN_DataHandleWrapper::GetString(uint32_t fieldID, std::string& out) const {
  return ReadText<char>(m_handle, fieldID, out, &TARN_Msg_GetStringAt);
}

int32_t TARN_DataHandleWrapper::GetWString(uint32_t fieldID, std::u16string& out) const {
  return ReadText<char16_t>(m_handle, fieldID, out, &TARN_Msg_GetWStringAt);
}

TARN_DataHandle* TARN_DataHandleWrapper::HandleIn(void* wrapperLayout) {
  return reinterpret_cast<TARN_DataHandle*>(static_cast<unsigned char*>(wrapperLayout) + kTarnWrapperHandleOffset);
}
