// The reference organizer: the SPluginInterfaceOrganizer table a plug-in receives,
// backed by a registry of services keyed by PluginInterfaceID. Tests make services
// absent or refusing, read per-service counts, and deliver host events and commands
// to an attached plug-in. Every member function may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "tarn/tarn_types.h"
#include "tarnref/event_record.h"
#include "tarnref/service.h"

namespace tarnref {

class EventService;
class CommandService;

// The shape of the plug-in's Plugin_Interface_CallFunc export.
using PluginCallFunc = int32_t (*)(void* iface, uint32_t funcId, void* request, void* reply);

struct ServiceStats {
  uint32_t handedOut = 0;      // queries that gave a handle
  uint32_t deniedQueries = 0;  // queries while the service was absent
  uint32_t releases = 0;       // releases of this service's handle
  uint32_t calls = 0;          // calls through its handle, refused ones included
  uint32_t refusedCalls = 0;
};

class TARN_API Organizer {
 public:
  // With the event service (3, 31) and the command service (2, 21) registered.
  Organizer();
  ~Organizer();
  Organizer(const Organizer&) = delete;
  Organizer& operator=(const Organizer&) = delete;

  // The table to hand to the plug-in; valid as long as this organizer.
  SPluginInterfaceOrganizer* Table() { return &m_table.functions; }
  // The organizer behind a table from Table(); null for null or a foreign table.
  static Organizer* FromTable(SPluginInterfaceOrganizer* table);

  // Registers or replaces the service under id; a replacement keeps the handle, the
  // counts, the absent and the refusal settings. The typed accessors below keep
  // naming the built-in objects even if they are replaced.
  void AddService(PluginInterfaceID id, std::shared_ptr<Service> service);
  std::shared_ptr<Service> FindService(PluginInterfaceID id) const;
  EventService& Events();
  CommandService& Commands();

  // An absent service gives null to queries; handles given out before stay usable.
  void SetPresent(PluginInterfaceID id, bool present);
  // While set, every call to the service returns code (a negative one) without
  // reaching it; nullopt lets calls through again.
  void SetRefusal(PluginInterfaceID id, std::optional<int32_t> code);

  // Counts of a registered service; all zero for an unknown id.
  ServiceStats Stats(PluginInterfaceID id) const;
  uint32_t UnknownQueries() const;   // queries for an unregistered id
  uint32_t NullReleases() const;     // releases of a null handle
  uint32_t UnknownReleases() const;  // releases of a non-null handle not given out here

  // The table's three entries, for C++ callers.
  void* QueryInterface(PluginInterfaceID id);
  void ReleaseInterface(void* handle);
  // kErrUnknownInterface for a handle not given out here.
  int32_t CallFunc(void* handle, uint32_t funcId, void* request, void* reply);

  // The plug-in that receives deliveries; callFunc null detaches.
  void AttachPlugin(PluginCallFunc callFunc, void* iface);
  void DetachPlugin();
  // Delivers a host event with function ID 24101 (or funcId) when its event ID is
  // registered: kErrNotRegistered, kErrNoPlugin, or the plug-in's answer.
  int32_t DeliverEvent(uint32_t eventId);
  int32_t DeliverEvent(uint32_t eventId, TARN_DataHandle message);  // the caller keeps the message
  int32_t DeliverEvent(uint32_t eventId, const void* key);          // the key pointer at offset 24
  int32_t DeliverEvent(const EventRecord& record, uint32_t funcId = kFuncHostEvent);
  // Calls the plug-in with the command ID as function ID and null request and reply,
  // when that command is registered.
  int32_t DeliverCommand(uint32_t commandId);
  // The only registered command; kErrAmbiguous when several are registered.
  int32_t DeliverCommand();

 private:
  class Impl;
  // Standard layout, so that the table pointer the plug-in holds leads back here.
  struct TableBlock {
    SPluginInterfaceOrganizer functions;
    uint64_t magic;
    Organizer* owner;
  };

  TableBlock m_table;  // first member
  std::unique_ptr<Impl> m_impl;
};

}  // namespace tarnref
