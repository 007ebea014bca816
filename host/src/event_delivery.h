// Calls from the host into the attached plug-in: host events and registered commands,
// each only when the plug-in (or any module) has registered it.
#pragma once

#include <cstdint>
#include <mutex>

#include "tarnref/command_service.h"
#include "tarnref/event_record.h"
#include "tarnref/event_service.h"
#include "tarnref/organizer.h"

namespace tarnref::detail {

class EventDelivery {
 public:
  EventDelivery(const EventService& events, const CommandService& commands);

  void Attach(PluginCallFunc callFunc, void* iface);
  void Detach();

  // kErrNotRegistered or kErrNoPlugin without calling; else the plug-in's answer.
  int32_t DeliverEvent(const EventRecord& record, uint32_t funcId) const;
  int32_t DeliverCommand(uint32_t commandId) const;
  // The one registered command; kErrAmbiguous when there are several.
  int32_t DeliverCommand() const;

 private:
  // The plug-in is called without the lock held: it may call back into the host.
  int32_t CallPlugin(uint32_t funcId, void* request, void* reply) const;

  const EventService& m_events;
  const CommandService& m_commands;
  mutable std::mutex m_mutex;
  PluginCallFunc m_callFunc = nullptr;  // GUARDED_BY(m_mutex)
  void* m_iface = nullptr;              // GUARDED_BY(m_mutex)
};

}  // namespace tarnref::detail
