/*
 * Serves calls that register or unregister IDs for an owner, which is a pair of module and
 * interface ID, and records each call with its result. The request is read and checked before the
 * lock is taken; changing the owner's set and appending the call then happen under one lock, so
 * the recorded order matches the order of the changes. The query methods return copies.
 */
#include "tarnref/registration_service.h"

#include "tarn/tarn_msg.h"
#include "tarnref/results.h"
#include "tarnref/wrapped_message.h"

namespace tarnref {
namespace {

std::optional<uint32_t> AsId(const std::optional<int32_t>& value) {
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

}  // namespace

RegistrationService::RegistrationService(const Layout& layout) : m_layout(layout) {}

int32_t RegistrationService::Call(uint32_t funcId, void* request, void* /*reply*/) {
  RegistrationCall call;
  call.funcId = funcId;
  const bool registering = funcId == m_layout.registerFunc;
  if (!registering && funcId != m_layout.unregisterFunc) {
    call.result = kErrUnknownFunction;
  } else {
    const TARN_DataHandle h = WrappedHandle(request);
    uint32_t nameId = 0;
    // If the name ID cannot be read, the ID list stays empty, so the check below yields
    // kErrBadRequest and the call is still recorded.
    if (request != nullptr && TARN_Msg_GetNameID(h, &nameId) == kOk) {
      call.nameId = nameId;
      for (const int32_t id : ReadInt32s(h, m_layout.idField)) call.ids.push_back(static_cast<uint32_t>(id));
      call.moduleId = AsId(ReadInt32(h, m_layout.moduleField));
      call.interfaceId = AsId(ReadInt32(h, m_layout.interfaceField));
    }
    const bool wellFormed = call.nameId == m_layout.nameId && !call.ids.empty() && call.moduleId && call.interfaceId;
    call.result = wellFormed ? kOk : kErrBadRequest;
  }

  std::lock_guard<std::mutex> lock(m_mutex);
  if (call.result == kOk) {
    // Creates the owner's set when there is none, even for an unregister call; Registered returns
    // an empty set in either case.
    std::set<uint32_t>& owned = m_registered[Owner(*call.moduleId, *call.interfaceId)];
    // Repeats are harmless: registering 5 twice keeps one 5, and unregistering an ID the owner
    // does not hold still returns kOk.
    for (const uint32_t id : call.ids) {
      if (registering)
        owned.insert(id);
      else
        owned.erase(id);
    }
  }
  m_calls.push_back(call);
  return call.result;
}

std::vector<RegistrationCall> RegistrationService::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

void RegistrationService::ClearCalls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
}

std::set<uint32_t> RegistrationService::Registered(PluginInterfaceID owner) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_registered.find(Owner(owner.uiModuleID, owner.uiInterfaceID));
  return found == m_registered.end() ? std::set<uint32_t>() : found->second;
}

// Several owners can hold the same ID, so it may stay registered here after one of them has
// unregistered it.
bool RegistrationService::IsRegistered(uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& owned : m_registered)
    if (owned.second.count(id) != 0) return true;
  return false;
}

std::set<uint32_t> RegistrationService::AllRegistered() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::set<uint32_t> all;
  for (const auto& owned : m_registered) all.insert(owned.second.begin(), owned.second.end());
  return all;
}

}  // namespace tarnref
