#include "tarnref/service.h"

namespace tarnref {

// Out of line so that the vtable and type information live in tarnhost.
Service::~Service() = default;

}  // namespace tarnref
