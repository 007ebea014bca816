/* The records that cross the boundary between a host and the plug-in: the cache node a
 * scanner exchanges with functions 6 and 8 to 15, the record kept per cached file (also
 * the cache file's record format), the request and host-event records, and the module
 * version. Every placed field is checked below. */
#ifndef RTSCACHE_RECORDS_H
#define RTSCACHE_RECORDS_H

#include "rtscache/rtscache_base.h"

/* Units of a key buffer, terminator included: keys are 1 to 259 units. */
#define RTS_MAX_PATH 260u
#define RTS_CRC_KEY_BYTES 16u
#define RTS_MAX_CRC_ENTRIES 10u

/* Record states reported in iCacheRC. */
#define RTS_STATE_NO_RECORD 1u
#define RTS_STATE_VALID 2u
#define RTS_STATE_EXPIRED 4u
#define RTS_STATE_CALLER_NO_RECORD 8u
#define RTS_STATE_WRITE_EXCEPTION 32u
#define RTS_STATE_RAVAGED 64u
#define RTS_STATE_NOT_RAVAGED 128u

/* Bits of uiWriteFlags. */
#define RTS_WRITE_REPORT 1u    /* the request reports a write: apply write tracking */
#define RTS_WRITE_COMMIT 2u    /* store the write time and let the write-exception flag be set */
#define RTS_WRITE_NO_EXCEPT 4u /* never report the write-exception state */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _tarn_rts_cachenode {
  uint8_t bUseSecondTable;
  uint8_t bCacheResult;
  uint8_t bScanNeeded;
  uint8_t reserved;
  RTS_CHAR16 szFileName[RTS_MAX_PATH];
  RTS_CHAR16 szFullPath[RTS_MAX_PATH];
  uint32_t iCacheRC;
  uint32_t uiFileNameLength;
  uint32_t uiRequestTick;
  uint32_t uiPathHash;
  uint8_t CrcEntries[RTS_MAX_CRC_ENTRIES][RTS_CRC_KEY_BYTES];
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
} _tarn_rts_cachenode;

RTS_STATIC_ASSERT(sizeof(_tarn_rts_cachenode) == 1256, "cache node size");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, bUseSecondTable) == 0, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, bCacheResult) == 1, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, bScanNeeded) == 2, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, szFileName) == 4, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, szFullPath) == 524, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, iCacheRC) == 1044, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, uiFileNameLength) == 1048, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, uiRequestTick) == 1052, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, uiPathHash) == 1056, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, CrcEntries) == 1060, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, uiNumCrcEntries) == 1220, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, ulFileAttribute) == 1224, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, uiWriteTime) == 1228, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, bWriteException) == 1232, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, uiWriteFlags) == 1236, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, ulFileIndexHigh) == 1240, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, ulFileIndexLow) == 1244, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, uiCountOfVirusScan) == 1248, "node layout");
RTS_STATIC_ASSERT(offsetof(_tarn_rts_cachenode, uiLastScanPatternVer) == 1252, "node layout");

typedef struct _record_info_ {
  RTS_CHAR16 szFileName[RTS_MAX_PATH];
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
} _record_info_;

RTS_STATIC_ASSERT(sizeof(_record_info_) == 568, "record size");
RTS_STATIC_ASSERT(offsetof(_record_info_, szFileName) == 0, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, uiFileNameLength) == 520, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, uiCreateTick) == 524, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, uiPathHash) == 528, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, ulFileAttribute) == 532, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, uiLastWriteTime) == 536, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, uiRapidWriteCount) == 540, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, bWriteException) == 544, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, ulFileIndexHigh) == 548, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, ulFileIndexLow) == 552, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, usRavageCount) == 556, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, uiCountOfVirusScan) == 560, "record layout");
RTS_STATIC_ASSERT(offsetof(_record_info_, uiLastScanPatternVer) == 564, "record layout");

/* The request of functions 8 to 11: the full path (terminated UTF-16; its length, 1 to 259
 * units, without the terminator) and, for the file-copy cache, the base name. Owned by the
 * caller for the call. The path is read up to its terminator: it must have one. */
typedef struct RTS_FileRequest {
  uint8_t reserved0[32];
  const RTS_CHAR16* pszFullPath;
  uint32_t uiFullPathLength;
  uint8_t reserved1[56];
  RTS_CHAR16 szBaseName[RTS_MAX_PATH];
  uint32_t uiBaseNameLength;
  uint8_t reserved2[4];
} RTS_FileRequest;

RTS_STATIC_ASSERT(offsetof(RTS_FileRequest, pszFullPath) == 32, "file request layout");
RTS_STATIC_ASSERT(offsetof(RTS_FileRequest, uiFullPathLength) == 40, "file request layout");
RTS_STATIC_ASSERT(offsetof(RTS_FileRequest, szBaseName) == 100, "file request layout");
RTS_STATIC_ASSERT(offsetof(RTS_FileRequest, uiBaseNameLength) == 620, "file request layout");
RTS_STATIC_ASSERT(sizeof(RTS_FileRequest) == 632, "file request size");

/* A host event (functions 24101 and 24103). The configuration event carries a message
 * handle; the CRC-difference event a pointer to its 18-byte key, which lies over the
 * handle's ullRef. Each event reads only its own field. */
typedef struct RTS_CrcEventKey {
  uint8_t reserved[8];
  const uint8_t* pCrcKey;
} RTS_CrcEventKey;

typedef struct RTS_EventRecord {
  uint32_t uiEventID;
  uint8_t reserved[12];
  RTS_ANONYMOUS union {
    TARN_DataHandle hConfigMessage;
    RTS_CrcEventKey crc; /* a named type: C++ takes no type defined in an anonymous union */
  };
} RTS_EventRecord;

RTS_STATIC_ASSERT(offsetof(RTS_EventRecord, uiEventID) == 0, "event record layout");
RTS_STATIC_ASSERT(offsetof(RTS_EventRecord, hConfigMessage) == 16, "event record layout");
RTS_STATIC_ASSERT(offsetof(RTS_EventRecord, crc.pCrcKey) == 24, "event record layout");
RTS_STATIC_ASSERT(sizeof(RTS_EventRecord) == 32, "event record size");

/* Bytes of the CRC-difference event's key: a CRC entry and two zero bytes. */
#define RTS_CRC_EVENT_KEY_BYTES 18u

/* Plugin_Interface_GetModuleVersion's answer. */
typedef struct VersionInfo {
  uint32_t uiMajor;
  uint32_t uiMinor;
  uint32_t uiBuild;
} VersionInfo;

RTS_STATIC_ASSERT(sizeof(VersionInfo) == 12, "VersionInfo is three u32");
RTS_STATIC_ASSERT(offsetof(VersionInfo, uiMinor) == 4, "VersionInfo layout");
RTS_STATIC_ASSERT(offsetof(VersionInfo, uiBuild) == 8, "VersionInfo layout");

#ifdef __cplusplus
}
#endif

#endif
