// A host service with which modules register IDs (events, commands) under their own
// module and interface IDs. Records every call that reaches it, so tests can check
// what a module sent, and keeps the set of IDs each module has registered.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "tarn/tarn_types.h"
#include "tarnref/service.h"

namespace tarnref {

struct RegistrationCall {
  uint32_t funcId = 0;
  std::optional<uint32_t> nameId;  // nullopt when the request had no readable message
  std::vector<uint32_t> ids;       // the registered or unregistered IDs, in message order
  std::optional<uint32_t> moduleId;
  std::optional<uint32_t> interfaceId;
  int32_t result = 0;  // what the service answered
};

class TARN_API RegistrationService : public Service {
 public:
  // Where the request message keeps what this service reads; all values are signed
  // 32-bit, read back as unsigned IDs.
  struct Layout {
    uint32_t registerFunc;
    uint32_t unregisterFunc;
    uint32_t nameId;   // the request message's name ID
    uint32_t idField;  // repeated: the IDs
    uint32_t moduleField;
    uint32_t interfaceField;
  };

  explicit RegistrationService(const Layout& layout);

  // The request is a wrapper (see tarnref/wrapped_message.h); the reply is not used.
  // kErrBadRequest for a missing or malformed message, kErrUnknownFunction otherwise
  // unknown; the call is recorded either way.
  int32_t Call(uint32_t funcId, void* request, void* reply) override;

  std::vector<RegistrationCall> Calls() const;
  void ClearCalls();
  // IDs the module currently has registered.
  std::set<uint32_t> Registered(PluginInterfaceID owner) const;
  // True when any module currently has the ID registered.
  bool IsRegistered(uint32_t id) const;
  // Every currently registered ID, across modules.
  std::set<uint32_t> AllRegistered() const;

 private:
  using Owner = std::pair<uint32_t, uint32_t>;

  const Layout m_layout;
  mutable std::mutex m_mutex;
  std::vector<RegistrationCall> m_calls;             // GUARDED_BY(m_mutex)
  std::map<Owner, std::set<uint32_t>> m_registered;  // GUARDED_BY(m_mutex)
};

}  // namespace tarnref
