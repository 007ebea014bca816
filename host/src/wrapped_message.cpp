/*
 * Copies a data handle out of a wrapper object and reads int32 fields through such handles,
 * reporting failure by absence, not by an error code.
 */
#include "tarnref/wrapped_message.h"

#include <cstring>

#include "tarn/tarn_msg.h"
#include "tarnref/results.h"

namespace tarnref {

TARN_DataHandle WrappedHandle(const void* wrapper) {
  TARN_DataHandle h{};
  // Null leaves the zeroed handle; memcpy asks no alignment of wrapper.
  if (wrapper != nullptr) std::memcpy(&h, static_cast<const unsigned char*>(wrapper) + kWrappedHandleOffset, sizeof h);
  return h;
}

std::vector<int32_t> ReadInt32s(TARN_DataHandle h, uint32_t fieldID) {
  std::vector<int32_t> values;
  uint32_t count = 0;
  if (TARN_Msg_GetSizeOf(h, fieldID, &count) != kOk) return values;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    // A failed read keeps the values before it.
    if (TARN_Msg_GetInt32At(h, fieldID, i, &value) != kOk) break;
    values.push_back(value);
  }
  return values;
}

std::optional<int32_t> ReadInt32(TARN_DataHandle h, uint32_t fieldID, uint32_t index) {
  int32_t value = 0;
  if (TARN_Msg_GetInt32At(h, fieldID, index, &value) != kOk) return std::nullopt;
  return value;
}

}  // namespace tarnref
