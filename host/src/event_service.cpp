/*
 * Sets up the shared registration logic with the event service's identifiers.
 */
#include "tarnref/event_service.h"

namespace tarnref {

EventService::EventService()
    : RegistrationService(
          Layout{kFuncRegister, kFuncUnregister, kListNameId, kFieldEventId, kFieldModuleId, kFieldInterfaceId}) {}

}  // namespace tarnref
