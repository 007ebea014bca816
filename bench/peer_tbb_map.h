// The other peer: tbb::concurrent_hash_map from key to record, which locks per element
// instead of per table. A shared LRU list would bring back the one lock the map avoids,
// so recency is kept the way such caches keep it: each hit stamps its record with the
// tick count, and eviction (not measured here) would drop the oldest stamps.
#pragma once

#include <oneapi/tbb/concurrent_hash_map.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "pluggable/store/cache_node.h"

namespace rtsbench {

class PeerTbbMap {
 public:
  // False when the key is present.
  bool Insert(const _tarn_rts_cachenode& node);
  // Copy, upper-case and look-up as PeerLruMap::Lookup; a hit stamps the record.
  bool Lookup(const char16_t* path, uint32_t length, _tarn_rts_cachenode* node);

 private:
  struct Slot {
    _record_info_ record;
    std::atomic<uint32_t> lastUseTick{0};
  };
  struct ViewHashCompare {
    size_t hash(std::u16string_view key) const;
    bool equal(std::u16string_view a, std::u16string_view b) const { return a == b; }
  };
  using Map = tbb::concurrent_hash_map<std::u16string_view, Slot*, ViewHashCompare>;

  std::deque<Slot> m_slots;  // stable addresses; grown by Insert only (not concurrent)
  Map m_map;
};

}  // namespace rtsbench
