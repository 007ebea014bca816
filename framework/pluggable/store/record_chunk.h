// A pool chunk: the hash-table entry that links a record, followed by the record.
#pragma once

#include <cstddef>

#include "pluggable/store/cache_node.h"
#include "pluggable/store/hash_table.h"

constexpr size_t kRtsChunkSize = 640;
// Largest block the record pool takes from the heap at once: 8192 chunks, 5 MiB.
constexpr size_t kRtsPoolMaxBlockChunks = 8192;

struct RtsChunk {
  HashEntry entry;
  _record_info_ record;
};
static_assert(sizeof(RtsChunk) <= kRtsChunkSize, "entry and record fit one chunk");
static_assert(offsetof(RtsChunk, entry) == 0, "a chunk begins with its entry");

inline RtsChunk* RtsChunkOfRecord(void* record) {
  return reinterpret_cast<RtsChunk*>(static_cast<char*>(record) - offsetof(RtsChunk, record));
}
inline _record_info_* RtsRecordOfEntry(HashEntry* entry) { return static_cast<_record_info_*>(entry->data); }
