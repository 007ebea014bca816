// Counters of the message library, for tests that check the plug-in leaks no message.
#pragma once

#include <cstddef>

#include "tarn/tarn_types.h"

namespace tarnref {

// Handles currently live (every created, shared or fetched handle not yet destroyed).
TARN_API size_t LiveMessageHandles();
// Messages currently alive, items held only by their container included.
TARN_API size_t LiveMessages();

}  // namespace tarnref
