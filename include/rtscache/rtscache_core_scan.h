/* The records a module exchanges with the host's core scan manager (module 10000,
 * interface 100001) to learn the scan engine's pattern: init and uninit of an engine
 * context, the list of loaded pattern files, and the version of one of them. They cross
 * the module boundary: every placed field is checked below. */
#ifndef RTSCACHE_CORE_SCAN_H
#define RTSCACHE_CORE_SCAN_H

#include "rtscache/rtscache_base.h"

#define RTS_CORE_SCAN_MODULE_ID 10000u
#define RTS_CORE_SCAN_INTERFACE_ID 100001u

#define RTS_CORE_SCAN_FN_INIT 0x20f00001u
#define RTS_CORE_SCAN_FN_UNINIT 0x20f00002u
#define RTS_CORE_SCAN_FN_LIST_PATTERNS 0x20f00104u
#define RTS_CORE_SCAN_FN_PATTERN_VERSION 0x20f00404u

/* Units of an entry's path, terminator included. */
#define RTS_CORE_SCAN_PATH_UNITS 1024u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SCoreScanInitBlock {
  char szIdentifier[37];  // "00000000-0000-0000-0000-000000000001" and its NUL
  uint8_t abUnused[3];
  uint8_t abReserved[876];
} SCoreScanInitBlock;
RTS_STATIC_ASSERT(sizeof(SCoreScanInitBlock) == 916, "init block size");
RTS_STATIC_ASSERT(offsetof(SCoreScanInitBlock, abReserved) == 40, "init block layout");

typedef struct SCoreScanInitRequest {
  uint8_t abReserved0[44];
  uint32_t uiReserved;
  struct SCoreScanInitBlock* pInitBlock;
  uint8_t abReserved1[24];
} SCoreScanInitRequest;
RTS_STATIC_ASSERT(sizeof(SCoreScanInitRequest) == 80, "init request size");
RTS_STATIC_ASSERT(offsetof(SCoreScanInitRequest, uiReserved) == 44, "init request layout");
RTS_STATIC_ASSERT(offsetof(SCoreScanInitRequest, pInitBlock) == 48, "init request layout");

typedef struct SCoreScanInitReply {
  int32_t iResult;  // negative: failure
  uint32_t uiReserved0;
  uint64_t ullEngineContext;  // opaque, for the version query and the uninit call
  uint64_t ullReserved1;
} SCoreScanInitReply;
RTS_STATIC_ASSERT(sizeof(SCoreScanInitReply) == 24, "init reply size");
RTS_STATIC_ASSERT(offsetof(SCoreScanInitReply, ullEngineContext) == 8, "init reply layout");

typedef struct SCoreScanPatternEntry {
  uint32_t uiReserved;
  RTS_CHAR16 szPath[RTS_CORE_SCAN_PATH_UNITS];  // NUL-terminated, when the engine keeps to it
} SCoreScanPatternEntry;
RTS_STATIC_ASSERT(sizeof(SCoreScanPatternEntry) == 2052, "pattern entry size");
RTS_STATIC_ASSERT(offsetof(SCoreScanPatternEntry, szPath) == 4, "pattern entry layout");

typedef struct SCoreScanListRequest {
  uint32_t uiReserved;
  int32_t iCapacity;  // -1: count only
  struct SCoreScanPatternEntry* pEntries;
} SCoreScanListRequest;
RTS_STATIC_ASSERT(sizeof(SCoreScanListRequest) == 16, "list request size");
RTS_STATIC_ASSERT(offsetof(SCoreScanListRequest, iCapacity) == 4, "list request layout");
RTS_STATIC_ASSERT(offsetof(SCoreScanListRequest, pEntries) == 8, "list request layout");

typedef struct SCoreScanListReply {
  uint32_t uiReserved0;
  uint32_t uiUnused;
  struct SCoreScanPatternEntry* pEntries;
  int32_t iCount;
  uint32_t uiReserved1;
} SCoreScanListReply;
RTS_STATIC_ASSERT(sizeof(SCoreScanListReply) == 24, "list reply size");
RTS_STATIC_ASSERT(offsetof(SCoreScanListReply, pEntries) == 8, "list reply layout");
RTS_STATIC_ASSERT(offsetof(SCoreScanListReply, iCount) == 16, "list reply layout");

typedef struct SCoreScanVersionRequest {
  const RTS_CHAR16* pszPath;
  uint64_t ullEngineContext;
} SCoreScanVersionRequest;
RTS_STATIC_ASSERT(sizeof(SCoreScanVersionRequest) == 16, "version request size");
RTS_STATIC_ASSERT(offsetof(SCoreScanVersionRequest, ullEngineContext) == 8, "version request layout");

typedef struct SCoreScanVersionReply {
  uint32_t uiVersion;
  uint32_t uiReserved;
} SCoreScanVersionReply;
RTS_STATIC_ASSERT(sizeof(SCoreScanVersionReply) == 8, "version reply size");

typedef struct SCoreScanUninitRequest {
  uint64_t ullEngineContext;
} SCoreScanUninitRequest;
RTS_STATIC_ASSERT(sizeof(SCoreScanUninitRequest) == 8, "uninit request size");

typedef struct SCoreScanUninitReply {
  uint32_t uiReserved;
} SCoreScanUninitReply;
RTS_STATIC_ASSERT(sizeof(SCoreScanUninitReply) == 4, "uninit reply size");

#ifdef __cplusplus
}
#endif

#endif
