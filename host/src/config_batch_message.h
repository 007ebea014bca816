// Building and reading the configuration service's batch messages (the layout is in
// tarnref/config_service.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tarn/tarn_types.h"
#include "tarnref/config_service.h"

namespace tarnref::detail {

struct BatchCommand {
  uint32_t configId = 0;
  int32_t commandType = 4;
  const ConfigSetting* setting = nullptr;
};

// A new batch message; the caller destroys *out. Commands are written in the order given.
int32_t WriteConfigBatch(uint32_t batchType, const std::vector<BatchCommand>& commands, TARN_DataHandle* out);

// What a request batch asks: its batch type and each command item's type and ID.
struct BatchRequest {
  std::optional<uint32_t> batchType;
  std::vector<uint32_t> configIds;
  std::vector<int32_t> commandTypes;
};
// False when the handle is no batch message.
bool ReadConfigBatchRequest(TARN_DataHandle batch, BatchRequest* request);

}  // namespace tarnref::detail
