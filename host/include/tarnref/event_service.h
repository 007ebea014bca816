// The host's event service (module 3, interface 31): modules register for host events
// with a list message; the organizer delivers only events currently registered.
#pragma once

#include <cstdint>

#include "tarn/tarn_types.h"
#include "tarnref/registration_service.h"

namespace tarnref {

// Only the constructor is exported: constants of an imported class would be imported too.
class EventService : public RegistrationService {
 public:
  static constexpr PluginInterfaceID kId{3, 31};
  static constexpr uint32_t kFuncRegister = 24099;
  static constexpr uint32_t kFuncUnregister = 24100;
  static constexpr uint32_t kListNameId = 0x10012;
  static constexpr uint32_t kFieldEventId = 0x2070e;  // signed, repeated
  static constexpr uint32_t kFieldModuleId = 0x207d1;
  static constexpr uint32_t kFieldInterfaceId = 0x207d2;

  TARN_API EventService();
};

}  // namespace tarnref
