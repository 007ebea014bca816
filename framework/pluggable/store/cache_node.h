// The cache node exchanged with the host's scanner and the record kept per cached file,
// as the plug-in's code names them. Both are fixed layouts defined with the boundary: the
// node crosses the module boundary, the record is also the snapshot's record format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "rtscache/rtscache_records.h"

constexpr uint32_t kRtsMaxPath = RTS_MAX_PATH;  // characters in a key buffer, terminator included

// Record states reported in iCacheRC.
enum RtsCacheState : uint32_t {
  kRtsStateNoRecord = RTS_STATE_NO_RECORD,
  kRtsStateValid = RTS_STATE_VALID,
  kRtsStateExpired = RTS_STATE_EXPIRED,
  kRtsStateCallerNoRecord = RTS_STATE_CALLER_NO_RECORD,
  kRtsStateWriteException = RTS_STATE_WRITE_EXCEPTION,
  kRtsStateRavaged = RTS_STATE_RAVAGED,
  kRtsStateNotRavaged = RTS_STATE_NOT_RAVAGED,
};

// Bits of uiWriteFlags.
enum RtsWriteFlags : uint32_t {
  kRtsWriteReport = RTS_WRITE_REPORT,
  kRtsWriteCommit = RTS_WRITE_COMMIT,
  kRtsWriteNoExcept = RTS_WRITE_NO_EXCEPT,
};

constexpr uint32_t kRtsCrcKeyBytes = RTS_CRC_KEY_BYTES;
constexpr uint32_t kRtsMaxCrcEntries = RTS_MAX_CRC_ENTRIES;

// Bytes of a key of n characters: the text and its terminator.
constexpr uint32_t RtsKeyBytes(uint32_t lengthInChars) { return lengthInChars * 2 + 2; }

// A name field for a log line: up to its terminator (or the buffer's end), shown visibly
// so that a name forges no line of the log.
inline std::u16string ShownKeyField(const char16_t (&field)[kRtsMaxPath]) {
  size_t length = 0;
  while (length < kRtsMaxPath && field[length] != 0) ++length;
  return platform::ShownName(std::u16string_view(field, length));
}
