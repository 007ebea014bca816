// The process-wide table behind message handles. A handle names a slot, not a message:
// ullRef = generation << 32 | (slot index + 1). Each handle is one reference to its
// message (the slot's shared_ptr), so sharing adds a slot and destroying frees one; a
// freed slot's generation moves on, which turns every copy of the old handle stale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "message.h"
#include "tarn/tarn_types.h"

namespace tarnref::detail {

class HandleTable {
 public:
  // uiKind of every handle this table gives out.
  static constexpr uint32_t kKind = 0x544D5347;

  // The table lives until the process ends, so that handles destroyed by static
  // destructors of the plug-in or of a test still find it.
  static HandleTable& Instance();

  // Null for a zero, foreign, stale or destroyed handle.
  std::shared_ptr<Message> Find(const TARN_DataHandle& h) const;

  // Makes *out a new reference to message. *out must be zero or a live handle, whose
  // reference is then released (returned through *released so that the caller drops
  // it outside the table lock). Returns kOk or a negative result; *out is unchanged
  // on failure.
  int32_t Bind(TARN_DataHandle* out, std::shared_ptr<Message> message, std::shared_ptr<Message>* released);

  // Frees the handle's slot and hands back its reference; null for a bad handle.
  std::shared_ptr<Message> Release(const TARN_DataHandle& h);

  size_t LiveHandles() const;

 private:
  struct Slot {
    uint32_t generation = 1;
    std::shared_ptr<Message> message;
  };
  static constexpr size_t kMaxSlots = size_t{1} << 26;

  HandleTable() = default;
  // REQUIRES: m_mutex held. The slot index, or kMaxSlots for a bad handle.
  size_t IndexOf(const TARN_DataHandle& h) const;
  // REQUIRES: m_mutex held.
  void FreeSlot(size_t index, std::shared_ptr<Message>* released);

  mutable std::mutex m_mutex;
  std::vector<Slot> m_slots;     // GUARDED_BY(m_mutex)
  std::vector<uint32_t> m_free;  // GUARDED_BY(m_mutex)
  size_t m_live = 0;             // GUARDED_BY(m_mutex)
};

}  // namespace tarnref::detail
