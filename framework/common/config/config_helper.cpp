/*
 * Gathers read commands and carries them through one exchange with the configuration service. The
 * AddRead overloads share one template that puts a command into the caller's batch and records a
 * binding with an untyped destination pointer. Execute writes the batch into a request, calls the
 * service and builds a second batch from the reply, from which ReadBinding fills each destination.
 * Bindings are kept after Execute, so a further call fills the same destinations again.
 */
#include "common/config/config_helper.h"

#include <new>

#include "common/config/config_message_ids.h"
#include "common/config/config_value.h"
#include "common/result_codes.h"

using namespace rtsconfig;

namespace {

// Holds the configuration service's interface handle; releases it, also a null one,
// when destroyed.
class CServiceInterface {
 public:
  CServiceInterface(SPluginInterfaceOrganizer* organizer, PluginInterfaceID id)
      : m_pOrganizer(organizer),
        m_hInterface(organizer != nullptr ? organizer->pfnQueryInterface(organizer, id) : nullptr) {}
  ~CServiceInterface() {
    if (m_pOrganizer != nullptr) m_pOrganizer->pfnReleaseInterface(m_pOrganizer, m_hInterface);
  }
  // A copy would hold the same handle, and both objects would release it.
  CServiceInterface(const CServiceInterface&) = delete;
  CServiceInterface& operator=(const CServiceInterface&) = delete;

  // Without an organizer or a handle the host is not called; otherwise its result comes back
  // unchanged.
  int32_t Call(uint32_t funcID, void* request, void* reply) {
    if (m_pOrganizer == nullptr || m_hInterface == nullptr) return rts::kErrUnavailable;
    return m_pOrganizer->pfnCallFunc(m_pOrganizer, m_hInterface, funcID, request, reply);
  }

 private:
  SPluginInterfaceOrganizer* m_pOrganizer;
  void* m_hInterface;
};

}  // namespace

CConfigHelper::CConfigHelper(SPluginInterfaceOrganizer* organizer, CConfigBatchCommands* batch, bool read)
    : m_pOrganizer(organizer), m_pBatch(batch), m_bRead(read) {}

// T settles two things that must agree: the type code in the binding and the real type behind the
// untyped pointer. On success the result is the non-negative one of AddCommand.
template <typename T>
int32_t CConfigHelper::Add(uint32_t configID, T* destination, int32_t* status) {
  if (m_pBatch == nullptr || destination == nullptr || status == nullptr) return rts::kErrBadArgument;
  const int32_t added = m_pBatch->AddCommand(kCommandTypeRead, configID, *destination);
  if (added < 0) return added;
  try {
    m_bindings.push_back(
        ConfigBinding{configID, ConfigBinding::kKindOwnType, kConfigTypeCodeOf<T>, status, 1, nullptr, destination});
  } catch (const std::bad_alloc&) {
    return rts::kErrNoMemory;
  }
  return added;
}

int32_t CConfigHelper::AddRead(uint32_t configID, bool* destination, int32_t* status) {
  return Add(configID, destination, status);
}

int32_t CConfigHelper::AddRead(uint32_t configID, uint32_t* destination, int32_t* status) {
  return Add(configID, destination, status);
}

int32_t CConfigHelper::AddRead(uint32_t configID, std::u16string* destination, int32_t* status) {
  return Add(configID, destination, status);
}

// The casts hold only because Add recorded the code belonging to the pointer's type: a uint32_t
// destination carries code 9 and is cast back to uint32_t*. A new AddRead overload needs its
// type's case here.
int32_t CConfigHelper::ReadBinding(const CConfigBatchCommands& reply, const ConfigBinding& binding) {
  void* const to = binding.pDestination;
  const uint32_t id = binding.uiConfigID;
  switch (binding.uiValueType) {
    case kValueComplex:
      return reply.GetValue(id, static_cast<TARN_DataHandleWrapper*>(to));
    case kValueBool:
      return reply.GetValue(id, static_cast<bool*>(to));
    case kValueInt8:
      return reply.GetValue(id, static_cast<int8_t*>(to));
    case kValueInt16:
      return reply.GetValue(id, static_cast<int16_t*>(to));
    case kValueInt32:
      return reply.GetValue(id, static_cast<int32_t*>(to));
    case kValueInt64:
      return reply.GetValue(id, static_cast<int64_t*>(to));
    case kValueUInt8:
      return reply.GetValue(id, static_cast<uint8_t*>(to));
    case kValueUInt16:
      return reply.GetValue(id, static_cast<uint16_t*>(to));
    case kValueUInt32:
      return reply.GetValue(id, static_cast<uint32_t*>(to));
    case kValueUInt64:
      return reply.GetValue(id, static_cast<uint64_t*>(to));
    case kValueWString:
      return reply.GetValue(id, static_cast<std::u16string*>(to));
    default:
      return rts::kErrBadArgument;
  }
}

// When writing the batch or the call fails, destinations and statuses stay as they were. Once the
// call succeeds the result is kOk even if single values could not be read, so callers must look at
// each status too.
int32_t CConfigHelper::Execute() {
  if (m_pBatch == nullptr) return rts::kErrBadArgument;
  TARN_DataHandleWrapper request(0);
  TARN_DataHandleWrapper reply(0);
  const int32_t written = m_pBatch->WriteToMessage(request);
  if (written < 0) return written;

  // Declared after the two messages, so the interface is released before they are destroyed.
  CServiceInterface service(m_pOrganizer, kConfigService);
  int32_t result = service.Call(m_bRead ? kFnReadBatch : kFnWriteBatch, &request, &reply);
  if (result >= 0) {
    CConfigBatchCommands answered(reply);
    for (const ConfigBinding& binding : m_bindings) {
      if (binding.uiKind != ConfigBinding::kKindOwnType) continue;  // the only kind built here
      *binding.piStatus = ReadBinding(answered, binding);
    }
    result = rts::kOk;
  }
  return result;
}
