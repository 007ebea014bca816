// The records exchanged with the host's core scan manager (module 10000, interface
// 100001). They cross the module boundary: every placed field is checked below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rts {

constexpr uint32_t kCoreScanModuleID = 10000;
constexpr uint32_t kCoreScanInterfaceID = 100001;

constexpr uint32_t kCoreScanFnInit = 0x20f00001;
constexpr uint32_t kCoreScanFnUninit = 0x20f00002;
constexpr uint32_t kCoreScanFnListPatterns = 0x20f00104;
constexpr uint32_t kCoreScanFnPatternVersion = 0x20f00404;

// Units of an entry's path, terminator included.
constexpr uint32_t kCoreScanPathUnits = 1024;

}  // namespace rts

struct SCoreScanInitBlock {
  char szIdentifier[37];  // "00000000-0000-0000-0000-000000000001" and its NUL
  uint8_t abUnused[3];
  uint8_t abReserved[876];
};
static_assert(sizeof(SCoreScanInitBlock) == 916, "init block size");
static_assert(offsetof(SCoreScanInitBlock, abReserved) == 40, "init block layout");

struct SCoreScanInitRequest {
  uint8_t abReserved0[44];
  uint32_t uiReserved;
  SCoreScanInitBlock* pInitBlock;
  uint8_t abReserved1[24];
};
static_assert(sizeof(SCoreScanInitRequest) == 80, "init request size");
static_assert(offsetof(SCoreScanInitRequest, uiReserved) == 44, "init request layout");
static_assert(offsetof(SCoreScanInitRequest, pInitBlock) == 48, "init request layout");

struct SCoreScanInitReply {
  int32_t iResult;  // negative: failure
  uint32_t uiReserved0;
  uint64_t ullEngineContext;  // opaque, for the version query and the uninit call
  uint64_t ullReserved1;
};
static_assert(sizeof(SCoreScanInitReply) == 24, "init reply size");
static_assert(offsetof(SCoreScanInitReply, ullEngineContext) == 8, "init reply layout");

struct SCoreScanPatternEntry {
  uint32_t uiReserved;
  char16_t szPath[rts::kCoreScanPathUnits];  // NUL-terminated, when the engine keeps to it
};
static_assert(sizeof(SCoreScanPatternEntry) == 2052, "pattern entry size");
static_assert(offsetof(SCoreScanPatternEntry, szPath) == 4, "pattern entry layout");

struct SCoreScanListRequest {
  uint32_t uiReserved;
  int32_t iCapacity;  // -1: count only
  SCoreScanPatternEntry* pEntries;
};
static_assert(sizeof(SCoreScanListRequest) == 16, "list request size");
static_assert(offsetof(SCoreScanListRequest, iCapacity) == 4, "list request layout");
static_assert(offsetof(SCoreScanListRequest, pEntries) == 8, "list request layout");

struct SCoreScanListReply {
  uint32_t uiReserved0;
  uint32_t uiUnused;
  SCoreScanPatternEntry* pEntries;
  int32_t iCount;
  uint32_t uiReserved1;
};
static_assert(sizeof(SCoreScanListReply) == 24, "list reply size");
static_assert(offsetof(SCoreScanListReply, pEntries) == 8, "list reply layout");
static_assert(offsetof(SCoreScanListReply, iCount) == 16, "list reply layout");

struct SCoreScanVersionRequest {
  const char16_t* pszPath;
  uint64_t ullEngineContext;
};
static_assert(sizeof(SCoreScanVersionRequest) == 16, "version request size");
static_assert(offsetof(SCoreScanVersionRequest, ullEngineContext) == 8, "version request layout");

struct SCoreScanVersionReply {
  uint32_t uiVersion;
  uint32_t uiReserved;
};
static_assert(sizeof(SCoreScanVersionReply) == 8, "version reply size");

struct SCoreScanUninitRequest {
  uint64_t ullEngineContext;
};
static_assert(sizeof(SCoreScanUninitRequest) == 8, "uninit request size");

struct SCoreScanUninitReply {
  uint32_t uiReserved;
};
static_assert(sizeof(SCoreScanUninitReply) == 4, "uninit reply size");
