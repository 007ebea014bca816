// The host's command service (module 2, interface 21): a module registers a command
// ID, which the organizer can then deliver to it as a function ID of its own.
#pragma once

#include <cstdint>

#include "tarn/tarn_types.h"
#include "tarnref/registration_service.h"

namespace tarnref {

// Only the constructor is exported: constants of an imported class would be imported too.
class CommandService : public RegistrationService {
 public:
  static constexpr PluginInterfaceID kId{2, 21};
  static constexpr uint32_t kFuncRegister = 14099;
  static constexpr uint32_t kFuncUnregister = 14100;
  static constexpr uint32_t kCommandNameId = 0;
  static constexpr uint32_t kFieldCommandId = 0x2012c;
  static constexpr uint32_t kFieldModuleId = 0x207d1;
  static constexpr uint32_t kFieldInterfaceId = 0x207d2;

  TARN_API CommandService();
};

}  // namespace tarnref
