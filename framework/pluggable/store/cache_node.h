// The cache node exchanged with the host's scanner and the record kept per cached file.
// Both are fixed layouts: the node crosses the module boundary, the record is also the
// snapshot's record format.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kRtsMaxPath = 260;  // characters in a key buffer, terminator included

// Record states reported in iCacheRC.
enum RtsCacheState : uint32_t {
  kRtsStateNoRecord = 1,
  kRtsStateValid = 2,
  kRtsStateExpired = 4,
  kRtsStateCallerNoRecord = 8,
  kRtsStateWriteException = 32,
  kRtsStateRavaged = 64,
  kRtsStateNotRavaged = 128,
};

// Bits of uiWriteFlags.
enum RtsWriteFlags : uint32_t {
  kRtsWriteReport = 1,    // the request reports a write: apply write tracking
  kRtsWriteCommit = 2,    // store the write time and let the write-exception flag be set
  kRtsWriteNoExcept = 4,  // never report the write-exception state
};

constexpr uint32_t kRtsCrcKeyBytes = 16;
constexpr uint32_t kRtsMaxCrcEntries = 10;

struct _tarn_rts_cachenode {
  uint8_t bUseSecondTable;
  uint8_t bCacheResult;
  uint8_t bScanNeeded;
  uint8_t reserved;
  char16_t szFileName[kRtsMaxPath];
  char16_t szFullPath[kRtsMaxPath];
  uint32_t iCacheRC;
  uint32_t uiFileNameLength;
  uint32_t uiRequestTick;
  uint32_t uiPathHash;
  uint8_t CrcEntries[kRtsMaxCrcEntries][kRtsCrcKeyBytes];
  uint32_t uiNumCrcEntries;
  uint32_t ulFileAttribute;
  uint32_t uiWriteTime;
  uint8_t bWriteException;
  uint8_t padding[3];
  uint32_t uiWriteFlags;
  uint32_t ulFileIndexHigh;
  uint32_t ulFileIndexLow;
  uint32_t uiCountOfVirusScan;
  uint32_t uiLastScanPatternVer;
};

static_assert(sizeof(_tarn_rts_cachenode) == 1256, "cache node size");
static_assert(offsetof(_tarn_rts_cachenode, bUseSecondTable) == 0, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, bCacheResult) == 1, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, bScanNeeded) == 2, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, szFileName) == 4, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, szFullPath) == 524, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, iCacheRC) == 1044, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, uiFileNameLength) == 1048, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, uiRequestTick) == 1052, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, uiPathHash) == 1056, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, CrcEntries) == 1060, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, uiNumCrcEntries) == 1220, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, ulFileAttribute) == 1224, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, uiWriteTime) == 1228, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, bWriteException) == 1232, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, uiWriteFlags) == 1236, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, ulFileIndexHigh) == 1240, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, ulFileIndexLow) == 1244, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, uiCountOfVirusScan) == 1248, "node layout");
static_assert(offsetof(_tarn_rts_cachenode, uiLastScanPatternVer) == 1252, "node layout");

struct _record_info_ {
  char16_t szFileName[kRtsMaxPath];
  uint32_t uiFileNameLength;
  uint32_t uiCreateTick;
  uint32_t uiPathHash;
  uint32_t ulFileAttribute;
  uint32_t uiLastWriteTime;
  uint32_t uiRapidWriteCount;
  uint8_t bWriteException;
  uint8_t padding1[3];
  uint32_t ulFileIndexHigh;
  uint32_t ulFileIndexLow;
  uint16_t usRavageCount;
  uint8_t padding2[2];
  uint32_t uiCountOfVirusScan;
  uint32_t uiLastScanPatternVer;
};

static_assert(sizeof(_record_info_) == 568, "record size");
static_assert(offsetof(_record_info_, szFileName) == 0, "record layout");
static_assert(offsetof(_record_info_, uiFileNameLength) == 520, "record layout");
static_assert(offsetof(_record_info_, uiCreateTick) == 524, "record layout");
static_assert(offsetof(_record_info_, uiPathHash) == 528, "record layout");
static_assert(offsetof(_record_info_, ulFileAttribute) == 532, "record layout");
static_assert(offsetof(_record_info_, uiLastWriteTime) == 536, "record layout");
static_assert(offsetof(_record_info_, uiRapidWriteCount) == 540, "record layout");
static_assert(offsetof(_record_info_, bWriteException) == 544, "record layout");
static_assert(offsetof(_record_info_, ulFileIndexHigh) == 548, "record layout");
static_assert(offsetof(_record_info_, ulFileIndexLow) == 552, "record layout");
static_assert(offsetof(_record_info_, usRavageCount) == 556, "record layout");
static_assert(offsetof(_record_info_, uiCountOfVirusScan) == 560, "record layout");
static_assert(offsetof(_record_info_, uiLastScanPatternVer) == 564, "record layout");

// Bytes of a key of n characters: the text and its terminator.
constexpr uint32_t RtsKeyBytes(uint32_t lengthInChars) { return lengthInChars * 2 + 2; }
