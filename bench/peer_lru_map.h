// A peer a developer would otherwise write for such a cache: one mutex guarding an
// absl::flat_hash_map from key to a node of an LRU list (front = most recent), the
// list holding the records. Hits move their node to the front; a full cache drops the
// list's back.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string_view>

#include "pluggable/store/cache_node.h"

namespace rtsbench {

class PeerLruMap {
 public:
  explicit PeerLruMap(size_t capacity) : m_capacity(capacity) {}

  // The node's upper-cased key and file data; evicts the least recently used record
  // when full. False when the key is present (nothing changed).
  bool Insert(const _tarn_rts_cachenode& node);
  // Copies `length` characters of `path` into the node, upper-cases them and looks
  // the key up; a hit copies the file data back and becomes the most recent.
  bool Lookup(const char16_t* path, uint32_t length, _tarn_rts_cachenode* node);

 private:
  struct ViewHash {
    size_t operator()(std::u16string_view key) const;
  };
  using Lru = std::list<_record_info_>;

  const size_t m_capacity;
  std::mutex m_mutex;
  Lru m_lru;                                                                  // GUARDED_BY(m_mutex)
  absl::flat_hash_map<std::u16string_view, Lru::iterator, ViewHash> m_index;  // GUARDED_BY(m_mutex)
};

}  // namespace rtsbench
