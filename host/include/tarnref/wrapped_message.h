// Reading the messages that callers pass to host services. A request or reply object
// of the plug-in holds its 16-byte TARN_DataHandle at byte offset 8, after its table
// pointer; services read the handle from there and never touch the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tarn/tarn_types.h"

namespace tarnref {

constexpr size_t kWrappedHandleOffset = 8;

// The handle inside a wrapper object; zero for a null wrapper.
TARN_API TARN_DataHandle WrappedHandle(const void* wrapper);

// Every int32 value of a field, in order; values of other kinds end the list.
TARN_API std::vector<int32_t> ReadInt32s(TARN_DataHandle h, uint32_t fieldID);
// One int32 value; nullopt when absent or of another kind.
TARN_API std::optional<int32_t> ReadInt32(TARN_DataHandle h, uint32_t fieldID, uint32_t index = 0);

}  // namespace tarnref
