/*
 * Supplies the command-specific IDs; the base class does all the request handling.
 */
#include "tarnref/command_service.h"

namespace tarnref {

CommandService::CommandService()
    : RegistrationService(
          Layout{kFuncRegister, kFuncUnregister, kCommandNameId, kFieldCommandId, kFieldModuleId, kFieldInterfaceId}) {}

}  // namespace tarnref
