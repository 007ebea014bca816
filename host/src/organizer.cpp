/*
 * Keeps services by module and interface ID and offers them to a plugin through a block of C
 * function pointers. A call through the table is first traced back to its Organizer; a query then
 * yields a handle, and a call with that handle is counted, possibly refused, and otherwise passed
 * to the service. One mutex guards the entries and counters and is released before a service runs.
 * Events and commands go the other way, through the delivery object that AttachPlugin gives the
 * plugin's call function.
 */
#include "tarnref/organizer.h"

#include <map>
#include <mutex>
#include <utility>

#include "event_delivery.h"
#include "tarnref/command_service.h"
#include "tarnref/event_service.h"
#include "tarnref/results.h"

namespace tarnref {
namespace {

// Marks a table block that has an owner: the constructor writes it, the destructor clears it, and
// FromTable returns the owner only when it matches.
constexpr uint64_t kTableMagic = 0x4F5247414E495A52ull;

// State kept for one service ID. Presence is consulted only by queries and a refusal only by
// calls, so a handle obtained before the service was marked absent still works.
struct Entry {
  std::shared_ptr<Service> service;
  bool present = true;
  std::optional<int32_t> refusal;
  ServiceStats stats;
};

using Key = std::pair<uint32_t, uint32_t>;

Key KeyOf(PluginInterfaceID id) { return Key(id.uiModuleID, id.uiInterfaceID); }

// The handle given out for a service is its entry's address; it is only ever compared.
void* HandleOf(Entry* entry) { return entry; }

}  // namespace

class Organizer::Impl {
 public:
  Impl() : delivery(*events, *commands) {}

  // REQUIRES: mutex held.
  Entry* FindEntry(PluginInterfaceID id) const {
    const auto found = entries.find(KeyOf(id));
    return found == entries.end() ? nullptr : found->second.get();
  }
  // REQUIRES: mutex held.
  Entry* EntryOfHandle(void* handle) const {
    // Compares the handle with the entries' addresses and does not dereference it, so an arbitrary
    // pointer is simply not found.
    for (const auto& entry : entries)
      if (HandleOf(entry.second.get()) == handle) return entry.second.get();
    return nullptr;
  }

  // Both services must be declared before delivery: members are initialized in declaration order,
  // and delivery's constructor is given references to them.
  const std::shared_ptr<EventService> events = std::make_shared<EventService>();
  const std::shared_ptr<CommandService> commands = std::make_shared<CommandService>();
  detail::EventDelivery delivery;

  mutable std::mutex mutex;
  // Entries are never removed, so handles stay comparable for the organizer's life.
  std::map<Key, std::unique_ptr<Entry>> entries;  // GUARDED_BY(mutex)
  uint32_t unknownQueries = 0;                    // GUARDED_BY(mutex)
  uint32_t nullReleases = 0;                      // GUARDED_BY(mutex)
  uint32_t unknownReleases = 0;                   // GUARDED_BY(mutex)
};

namespace {

// The table functions are called from plugin code, so an exception must not pass through them.
// Here it becomes a null handle, which the caller cannot tell from an unknown or absent service.
void* TableQuery(SPluginInterfaceOrganizer* table, PluginInterfaceID id) {
  Organizer* organizer = Organizer::FromTable(table);
  if (organizer == nullptr) return nullptr;
  try {
    return organizer->QueryInterface(id);
  } catch (...) {
    return nullptr;
  }
}

void TableRelease(SPluginInterfaceOrganizer* table, void* handle) {
  Organizer* organizer = Organizer::FromTable(table);
  if (organizer != nullptr) organizer->ReleaseInterface(handle);
}

// An exception from the service itself also ends here and is reported as kErrExhausted, whatever
// its cause.
int32_t TableCall(SPluginInterfaceOrganizer* table, void* handle, uint32_t funcId, void* request, void* reply) {
  Organizer* organizer = Organizer::FromTable(table);
  if (organizer == nullptr) return kErrBadOrganizer;
  try {
    return organizer->CallFunc(handle, funcId, request, reply);
  } catch (...) {
    return kErrExhausted;
  }
}

}  // namespace

// m_impl must be set before the body runs, since AddService locks its mutex. The two built-in
// services are added like others, so they too can be queried, hidden, refused or replaced in the
// table.
Organizer::Organizer() : m_table{{&TableQuery, &TableRelease, &TableCall}, kTableMagic, this}, m_impl(new Impl) {
  AddService(EventService::kId, m_impl->events);
  AddService(CommandService::kId, m_impl->commands);
}

Organizer::~Organizer() { m_table.magic = 0; }

// A non-null table must lie inside a whole TableBlock, because the magic stored beyond the
// function pointers is read to decide whether there is an owner.
Organizer* Organizer::FromTable(SPluginInterfaceOrganizer* table) {
  if (table == nullptr) return nullptr;
  auto* block = reinterpret_cast<TableBlock*>(table);  // functions is the block's first member
  return block->magic == kTableMagic ? block->owner : nullptr;
}

// Adding under an ID already in use swaps the service but keeps the entry: handles given out
// earlier now reach the new service, and presence, refusal and counters carry over. An entry with
// a null service is treated as unknown by queries and calls.
void Organizer::AddService(PluginInterfaceID id, std::shared_ptr<Service> service) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  std::unique_ptr<Entry>& entry = m_impl->entries[KeyOf(id)];
  if (!entry) entry.reset(new Entry);
  entry->service = std::move(service);
}

std::shared_ptr<Service> Organizer::FindService(PluginInterfaceID id) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  const Entry* entry = m_impl->FindEntry(id);
  return entry == nullptr ? nullptr : entry->service;
}

EventService& Organizer::Events() { return *m_impl->events; }

CommandService& Organizer::Commands() { return *m_impl->commands; }

// An ID that was not added is ignored, here and in SetRefusal; no entry is created for it.
void Organizer::SetPresent(PluginInterfaceID id, bool present) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  if (Entry* entry = m_impl->FindEntry(id)) entry->present = present;
}

// An empty code lifts the refusal, and later calls reach the service again.
void Organizer::SetRefusal(PluginInterfaceID id, std::optional<int32_t> code) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  if (Entry* entry = m_impl->FindEntry(id)) entry->refusal = code;
}

ServiceStats Organizer::Stats(PluginInterfaceID id) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  const Entry* entry = m_impl->FindEntry(id);
  return entry == nullptr ? ServiceStats() : entry->stats;
}

uint32_t Organizer::UnknownQueries() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->unknownQueries;
}

uint32_t Organizer::NullReleases() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->nullReleases;
}

uint32_t Organizer::UnknownReleases() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->unknownReleases;
}

// Repeated queries for one ID return the same handle, and handedOut grows each time, so it can be
// matched against the releases counted for that entry.
void* Organizer::QueryInterface(PluginInterfaceID id) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  Entry* entry = m_impl->FindEntry(id);
  if (entry == nullptr || !entry->service) {
    ++m_impl->unknownQueries;
    return nullptr;
  }
  if (!entry->present) {
    ++entry->stats.deniedQueries;
    return nullptr;
  }
  ++entry->stats.handedOut;
  return HandleOf(entry);
}

// Only counts. Nothing is freed, the handle keeps working afterwards, and surplus releases of a
// known handle are added up like the others.
void Organizer::ReleaseInterface(void* handle) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  if (handle == nullptr) {
    ++m_impl->nullReleases;
    return;
  }
  if (Entry* entry = m_impl->EntryOfHandle(handle))
    ++entry->stats.releases;
  else
    ++m_impl->unknownReleases;
}

int32_t Organizer::CallFunc(void* handle, uint32_t funcId, void* request, void* reply) {
  // This copy keeps the service alive for the whole call, even if AddService replaces it in the
  // entry meanwhile.
  std::shared_ptr<Service> service;
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    Entry* entry = handle == nullptr ? nullptr : m_impl->EntryOfHandle(handle);
    if (entry == nullptr || !entry->service) return kErrUnknownInterface;
    ++entry->stats.calls;
    // A refused call is counted in both calls and refusedCalls, and the service does not see it.
    if (entry->refusal) {
      ++entry->stats.refusedCalls;
      return *entry->refusal;
    }
    service = entry->service;
  }
  // Outside the lock: services run concurrently and may call the organizer.
  return service->Call(funcId, request, reply);
}

void Organizer::AttachPlugin(PluginCallFunc callFunc, void* iface) { m_impl->delivery.Attach(callFunc, iface); }

void Organizer::DetachPlugin() { m_impl->delivery.Detach(); }

// The overloads that take an event ID differ only in the record they build.
int32_t Organizer::DeliverEvent(uint32_t eventId) { return DeliverEvent(MakeEventRecord(eventId)); }

int32_t Organizer::DeliverEvent(uint32_t eventId, TARN_DataHandle message) {
  return DeliverEvent(MakeEventRecord(eventId, message));
}

int32_t Organizer::DeliverEvent(uint32_t eventId, const void* key) {
  return DeliverEvent(MakeKeyEventRecord(eventId, key));
}

int32_t Organizer::DeliverEvent(const EventRecord& record, uint32_t funcId) {
  return m_impl->delivery.DeliverEvent(record, funcId);
}

int32_t Organizer::DeliverCommand(uint32_t commandId) { return m_impl->delivery.DeliverCommand(commandId); }

int32_t Organizer::DeliverCommand() { return m_impl->delivery.DeliverCommand(); }

}  // namespace tarnref
