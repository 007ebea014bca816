// Little-endian fields of the snapshot and the dump files, and the record checks that
// a record read from disk must pass before its key is used.
#pragma once

#include <cstdint>
#include <cstring>

#include "pluggable/store/cache_node.h"
#include "rtscache/rtscache_cachefile.h"

namespace rts {

constexpr uint32_t kDumpEndMark = RTS_DUMP_END_MARK;

inline void StoreU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t LoadU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

// A key within its buffer and terminated at its length.
inline bool IsRecordKeySound(const _record_info_& record) {
  return record.uiFileNameLength < kRtsMaxPath && record.szFileName[record.uiFileNameLength] == 0;
}

}  // namespace rts
