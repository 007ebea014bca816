/*
 * Keeps records in a list ordered by recency and finds them through a hash index whose keys are
 * views into those same records. Both change together under one mutex, and a record must outlive
 * its index entry. Insert and Lookup expect keys in upper case: Insert relies on its caller for
 * that, Lookup does it itself.
 */
#include "peer_lru_map.h"

#include <absl/hash/hash.h>
#include <absl/strings/string_view.h>

#include "peer_record.h"
#include "pluggable/key_text.h"

namespace rtsbench {

size_t PeerLruMap::ViewHash::operator()(std::u16string_view key) const {
  // absl hashes byte strings; the key's UTF-16 units are its bytes.
  return absl::Hash<absl::string_view>()(
      absl::string_view(reinterpret_cast<const char*>(key.data()), key.size() * sizeof(char16_t)));
}

bool PeerLruMap::Insert(const _tarn_rts_cachenode& node) {
  const std::u16string_view key(node.szFileName, node.uiFileNameLength);
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_index.find(key) != m_index.end()) return false;
  if (m_lru.size() >= m_capacity && !m_lru.empty()) {
    // Erased before pop_back, because the index key points into the record about to be freed.
    m_index.erase(std::u16string_view(m_lru.back().szFileName, m_lru.back().uiFileNameLength));
    m_lru.pop_back();
  }
  m_lru.emplace_front();
  _record_info_& record = m_lru.front();
  FillPeerRecord(node, &record);
  // The view is taken from the list's record, not the caller's node, so it lives as long as the
  // entry.
  m_index.emplace(std::u16string_view(record.szFileName, record.uiFileNameLength), m_lru.begin());
  return true;
}

bool PeerLruMap::Lookup(const char16_t* path, uint32_t length, _tarn_rts_cachenode* node) {
  // Done before locking, so threads do not wait on each other's upper-casing.
  rts::CopyUpperKeyText(node->szFileName, path, length);
  node->uiFileNameLength = length;
  const std::u16string_view key(node->szFileName, length);
  std::lock_guard<std::mutex> guard(m_mutex);
  const auto found = m_index.find(key);
  if (found == m_index.end()) return false;
  const _record_info_& record = *found->second;
  CopyPeerRecordToNode(record, node);
  // splice relinks the node without moving it, so the stored iterator and key view stay valid.
  m_lru.splice(m_lru.begin(), m_lru, found->second);
  return true;
}

}  // namespace rtsbench
