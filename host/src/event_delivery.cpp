/*
 * Passes host events and commands to the plug-in's call function. Each Deliver method asks its
 * registration service first and then goes through CallPlugin, so a missing registration is
 * reported ahead of a missing plug-in.
 */
#include "event_delivery.h"

#include <set>

#include "tarnref/results.h"

namespace tarnref::detail {

EventDelivery::EventDelivery(const EventService& events, const CommandService& commands)
    : m_events(events), m_commands(commands) {}

void EventDelivery::Attach(PluginCallFunc callFunc, void* iface) {
  // Both values change under one lock, so a call never pairs one plug-in's function with another's
  // interface.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_callFunc = callFunc;
  m_iface = iface;
}

void EventDelivery::Detach() { Attach(nullptr, nullptr); }

int32_t EventDelivery::CallPlugin(uint32_t funcId, void* request, void* reply) const {
  PluginCallFunc callFunc = nullptr;
  void* iface = nullptr;
  {
    // Copied so that the call runs unlocked. Detach therefore does not wait for a call that has
    // already taken its copy.
    std::lock_guard<std::mutex> lock(m_mutex);
    callFunc = m_callFunc;
    iface = m_iface;
  }
  if (callFunc == nullptr) return kErrNoPlugin;
  return callFunc(iface, funcId, request, reply);
}

int32_t EventDelivery::DeliverEvent(const EventRecord& record, uint32_t funcId) const {
  if (!m_events.IsRegistered(record.uiEventID)) return kErrNotRegistered;
  EventRecord copy = record;  // the plug-in receives a record it may not keep
  return CallPlugin(funcId, &copy, nullptr);
}

int32_t EventDelivery::DeliverCommand(uint32_t commandId) const {
  if (!m_commands.IsRegistered(commandId)) return kErrNotRegistered;
  return CallPlugin(commandId, nullptr, nullptr);
}

int32_t EventDelivery::DeliverCommand() const {
  const std::set<uint32_t> registered = m_commands.AllRegistered();
  if (registered.empty()) return kErrNotRegistered;
  if (registered.size() > 1) return kErrAmbiguous;
  return CallPlugin(*registered.begin(), nullptr, nullptr);
}

}  // namespace tarnref::detail
