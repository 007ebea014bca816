/*
 * Records live in a deque, and the concurrent map holds views of their keys and pointers to their
 * slots. Insert must not run beside other calls of Insert, while look-ups may overlap.
 */
#include "peer_tbb_map.h"

#include <functional>

#include "peer_record.h"
#include "platform/clock.h"
#include "pluggable/key_text.h"

namespace rtsbench {

size_t PeerTbbMap::ViewHashCompare::hash(std::u16string_view key) const {
  return std::hash<std::u16string_view>()(key);
}

bool PeerTbbMap::Insert(const _tarn_rts_cachenode& node) {
  const std::u16string_view key(node.szFileName, node.uiFileNameLength);
  {
    Map::const_accessor present;
    if (m_map.find(present, key)) return false;
  }
  // Growing a deque at its end leaves existing elements in place, so earlier keys and pointers
  // hold.
  Slot& slot = m_slots.emplace_back();
  _record_info_& record = slot.record;
  FillPeerRecord(node, &record);
  return m_map.insert({std::u16string_view(record.szFileName, record.uiFileNameLength), &slot});
}

bool PeerTbbMap::Lookup(const char16_t* path, uint32_t length, _tarn_rts_cachenode* node) {
  rts::CopyUpperKeyText(node->szFileName, path, length);
  node->uiFileNameLength = length;
  // Keeps a shared lock on the element until return.
  Map::const_accessor found;
  if (!m_map.find(found, std::u16string_view(node->szFileName, length))) return false;
  Slot& slot = *found->second;
  CopyPeerRecordToNode(slot.record, node);
  // Several readers may stamp one record at once, hence the atomic. No other data depends on its
  // order, so relaxed is enough.
  slot.lastUseTick.store(platform::TickCountMs(), std::memory_order_relaxed);
  return true;
}

}  // namespace rtsbench
