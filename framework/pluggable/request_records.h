// Caller-owned request records of the service's CallFunc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pluggable/store/cache_node.h"
#include "tarn/tarn_types.h"

// Functions 8 to 11.
struct RTS_FileRequest {
  uint8_t reserved0[32];
  const char16_t* pszFullPath;
  uint32_t uiFullPathLength;
  uint8_t reserved1[56];
  char16_t szBaseName[kRtsMaxPath];
  uint32_t uiBaseNameLength;
  uint8_t reserved2[4];
};
static_assert(offsetof(RTS_FileRequest, pszFullPath) == 32, "file request layout");
static_assert(offsetof(RTS_FileRequest, uiFullPathLength) == 40, "file request layout");
static_assert(offsetof(RTS_FileRequest, szBaseName) == 100, "file request layout");
static_assert(offsetof(RTS_FileRequest, uiBaseNameLength) == 620, "file request layout");
static_assert(sizeof(RTS_FileRequest) == 632, "file request size");

// Host events, function IDs 24101 and 24103. The CRC key pointer lies inside the
// handle of the configuration event; each event reads only its own field.
struct RTS_EventRecord {
  uint32_t uiEventID;
  uint8_t reserved[12];
  union {
    TARN_DataHandle hConfigMessage;
    struct {
      uint8_t reserved[8];
      const uint8_t* pCrcKey;
    } crc;
  };
};
static_assert(offsetof(RTS_EventRecord, uiEventID) == 0, "event record layout");
static_assert(offsetof(RTS_EventRecord, hConfigMessage) == 16, "event record layout");
static_assert(offsetof(RTS_EventRecord, crc.pCrcKey) == 24, "event record layout");
static_assert(sizeof(RTS_EventRecord) == 32, "event record size");
