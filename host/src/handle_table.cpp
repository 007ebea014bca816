/*
 * Stores messages in a vector of slots with a free list, all under one mutex. Bind fills a slot
 * and encodes it into a handle, Find looks it up and Release empties it; each checks incoming
 * handles through IndexOf.
 */
#include "handle_table.h"

#include <new>
#include <utility>

#include "tarnref/results.h"

namespace tarnref::detail {

HandleTable& HandleTable::Instance() {
  static HandleTable* const table = new HandleTable;  // never destroyed, see header
  return *table;
}

size_t HandleTable::IndexOf(const TARN_DataHandle& h) const {
  // Slot indexes stay below kMaxSlots, which leaves that value free to mean "not found".
  if (h.uiKind != kKind) return kMaxSlots;
  const auto low = static_cast<uint32_t>(h.ullRef & 0xFFFFFFFFu);
  const auto generation = static_cast<uint32_t>(h.ullRef >> 32);
  // The low half is the index plus one, so zero names no slot.
  if (low == 0 || low > m_slots.size()) return kMaxSlots;
  const size_t index = low - 1;
  const Slot& slot = m_slots[index];
  if (slot.generation != generation || !slot.message) return kMaxSlots;
  return index;
}

std::shared_ptr<Message> HandleTable::Find(const TARN_DataHandle& h) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const size_t index = IndexOf(h);
  if (index == kMaxSlots) return nullptr;
  return m_slots[index].message;
}

void HandleTable::FreeSlot(size_t index, std::shared_ptr<Message>* released) {
  m_free.push_back(static_cast<uint32_t>(index));  // first: the only step that can throw
  Slot& slot = m_slots[index];
  *released = std::move(slot.message);
  slot.message.reset();
  // Generation 0 is skipped when the counter wraps.
  if (++slot.generation == 0) slot.generation = 1;
  --m_live;
}

int32_t HandleTable::Bind(TARN_DataHandle* out, std::shared_ptr<Message> message, std::shared_ptr<Message>* released) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool replacing = out->uiKind != 0 || out->ullRef != 0;
  size_t old = kMaxSlots;
  if (replacing) {
    old = IndexOf(*out);
    if (old == kMaxSlots) return kErrBadHandle;
  }
  size_t index = 0;
  if (old != kMaxSlots) {
    // The freed slot goes to the back of the free list and is taken again just below. Replacing a
    // live handle thus never needs a new slot and can't fail after the old reference is gone.
    FreeSlot(old, released);
  }
  if (!m_free.empty()) {
    index = m_free.back();
    m_free.pop_back();
  } else {
    if (m_slots.size() >= kMaxSlots) return kErrExhausted;
    try {
      m_slots.emplace_back();
    } catch (const std::bad_alloc&) {
      return kErrExhausted;
    }
    index = m_slots.size() - 1;
  }
  Slot& slot = m_slots[index];
  slot.message = std::move(message);
  ++m_live;
  out->uiKind = kKind;
  // Slot index 4 in generation 1 gives 0x0000000100000005.
  out->ullRef = (static_cast<uint64_t>(slot.generation) << 32) | static_cast<uint64_t>(index + 1);
  return kOk;
}

std::shared_ptr<Message> HandleTable::Release(const TARN_DataHandle& h) {
  // Handed to the caller, so the message is destroyed, if this was its last reference, after the
  // mutex is released.
  std::shared_ptr<Message> released;
  std::lock_guard<std::mutex> lock(m_mutex);
  const size_t index = IndexOf(h);
  if (index != kMaxSlots) FreeSlot(index, &released);
  return released;
}

size_t HandleTable::LiveHandles() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_live;
}

}  // namespace tarnref::detail
