/*
 * Announces this module's events and its dump command to two host services, and withdraws them
 * again. Each direction queries a service, builds a message, makes one call and lets the handle go
 * at the end of the scope. Both directions use the same build functions, so shutdown names exactly
 * what start-up named. Nothing is stored between them, and a failed event call does not stop the
 * command call that follows.
 */
#include "pluggable/plugin_registration.h"

#include "common/config/data_handle_wrapper.h"
#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "pluggable/plugin_identity.h"
#include "tarn/tarn_msg.h"

namespace rts {
namespace {

constexpr char16_t kLogSource[] = u"RTSCachePlugin";

// Module ID first, then interface ID, the order PluginInterfaceClass uses: interface 31 of module
// 3.
constexpr PluginInterfaceID kEventService{3, 31};
constexpr PluginInterfaceID kCommandService{2, 21};
constexpr uint32_t kFnRegisterEvents = 24099;
constexpr uint32_t kFnUnregisterEvents = 24100;
constexpr uint32_t kFnRegisterCommand = 14099;
constexpr uint32_t kFnUnregisterCommand = 14100;

constexpr uint32_t kEventListNameID = 0x10012;
constexpr uint32_t kFieldEventID = 0x2070e;
constexpr uint32_t kFieldModuleID = 0x207d1;
constexpr uint32_t kFieldInterfaceID = 0x207d2;
constexpr uint32_t kCommandNameID = 0;
constexpr uint32_t kFieldCommandID = 0x2012c;

// Every event start-up registers is unregistered at shutdown, the pattern update too:
// otherwise the host would deliver pattern updates to an unloaded module.
constexpr uint32_t kEvents[] = {kEventPurgeCache, kEventCrcDifference, kEventPatternUpdate, kEventConfigChange};

void PutIdentity(TARN_DataHandle message) {
  TARN_Msg_PutInt32(message, kFieldModuleID, static_cast<int32_t>(kModuleID));
  TARN_Msg_PutInt32(message, kFieldInterfaceID, static_cast<int32_t>(kInterfaceID));
}

void BuildEventList(TARN_DataHandleWrapper& message) {
  // Puts the same field ID once per event, four times in all; the module's identity follows once
  // for the whole list.
  for (uint32_t id : kEvents) TARN_Msg_PutInt32(message.Handle(), kFieldEventID, static_cast<int32_t>(id));
  PutIdentity(message.Handle());
}

void BuildCommand(TARN_DataHandleWrapper& message) {
  TARN_Msg_PutInt32(message.Handle(), kFieldCommandID, static_cast<int32_t>(kCommandDump));
  PutIdentity(message.Handle());
}

// Holds a host interface handle; releases it (also a null one) when destroyed.
class CServiceHandle {
 public:
  // Needs a non-null organizer with its function pointers set. Both functions below return early
  // on a null organizer, before they construct a handle.
  CServiceHandle(SPluginInterfaceOrganizer* organizer, PluginInterfaceID id)
      : m_pOrganizer(organizer), m_hInterface(organizer->pfnQueryInterface(organizer, id)) {}
  ~CServiceHandle() { m_pOrganizer->pfnReleaseInterface(m_pOrganizer, m_hInterface); }
  // A copy would release the same handle a second time.
  CServiceHandle(const CServiceHandle&) = delete;
  CServiceHandle& operator=(const CServiceHandle&) = delete;

  int32_t Call(uint32_t funcID, TARN_DataHandleWrapper& request) {
    // A failed query surfaces here as a negative code, so the callers log it in the same way as a
    // failed call.
    if (m_hInterface == nullptr) return kErrUnavailable;
    // The host receives the address of the wrapper, not the raw data handle inside it.
    return m_pOrganizer->pfnCallFunc(m_pOrganizer, m_hInterface, funcID, &request, nullptr);
  }

 private:
  SPluginInterfaceOrganizer* m_pOrganizer;
  void* m_hInterface;
};

}  // namespace

void RegisterWithHost(SPluginInterfaceOrganizer* organizer) {
  if (organizer == nullptr) return;
  CServiceHandle eventService(organizer, kEventService);
  TARN_DataHandleWrapper eventList(kEventListNameID);
  BuildEventList(eventList);
  const int32_t eventResult = eventService.Call(kFnRegisterEvents, eventList);
  // Failure codes have the high bit set and are negative as int32_t; kErrUnavailable from a
  // missing service ends up here too.
  if (eventResult < 0) RTS_LOG(3, "Failed to register the realtime purge cache event. iRet = ", eventResult);

  TARN_DataHandleWrapper command(kCommandNameID);
  BuildCommand(command);
  CServiceHandle commandService(organizer, kCommandService);
  const int32_t commandResult = commandService.Call(kFnRegisterCommand, command);
  if (commandResult < 0) RTS_LOG(3, "Failed to register command. iRet = ", commandResult);
}

// Mirrors RegisterWithHost step by step; only the function IDs and log texts differ. An event
// added to kEvents is therefore covered on both sides.
void UnregisterFromHost(SPluginInterfaceOrganizer* organizer) {
  if (organizer == nullptr) return;
  CServiceHandle eventService(organizer, kEventService);
  TARN_DataHandleWrapper eventList(kEventListNameID);
  BuildEventList(eventList);
  const int32_t eventResult = eventService.Call(kFnUnregisterEvents, eventList);
  if (eventResult < 0) RTS_LOG(3, "Failed to unregister the realtime purge cache event. iRet = ", eventResult);

  TARN_DataHandleWrapper command(kCommandNameID);
  BuildCommand(command);
  CServiceHandle commandService(organizer, kCommandService);
  const int32_t commandResult = commandService.Call(kFnUnregisterCommand, command);
  if (commandResult < 0) RTS_LOG(3, "Failed to unregister command. iRet = ", commandResult);
}

}  // namespace rts
