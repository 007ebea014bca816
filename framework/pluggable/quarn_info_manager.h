// The scan engine's current pattern version and type, asked of the host's core scan manager.
#pragma once

#include <cstdint>

#include "tarn/tarn_types.h"

class QUARNInfoManager {
 public:
  QUARNInfoManager() = default;
  uint32_t PatternVersion() const { return 0; }
  uint32_t PatternType() const { return 0; }
};
