// A host module reachable through the organizer. A new service is one class deriving
// from Service and one Organizer::AddService call.
#pragma once

#include <cstdint>

#include "tarn/tarn_types.h"

namespace tarnref {

class TARN_API Service {
 public:
  virtual ~Service();
  // The organizer's pfnCallFunc for this service: request and reply as the caller
  // passed them (either may be null). Negative means failure. Called from any thread.
  virtual int32_t Call(uint32_t funcId, void* request, void* reply) = 0;
};

}  // namespace tarnref
