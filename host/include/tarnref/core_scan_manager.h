// The host's core scan manager (module 10000, interface 100001), as far as modules ask
// it about the scan engine's pattern: init and uninit of an engine context, the list
// of loaded pattern files, and the version of one of them.
//
// The pattern files come either from a folder on disk, read at every list call (each
// regular file, in name order; its version is the decimal number after the last '.'
// of its name, 0 when there is none), or from a list the test gives, with versions.
// Nothing is listed until one of the two is set. A missing engine is the organizer's
// SetPresent(kCoreScanManagerId, false); a failing init is SetInitResult.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarn/tarn_types.h"
#include "tarnref/service.h"

namespace tarnref {

class Organizer;

// The records of the four calls, little-endian, 64-bit pointers.
struct CoreScanInitBlock {
  char szIdentifier[37];  // "00000000-0000-0000-0000-000000000001"
  uint8_t abUnused[3];
  uint8_t abReserved[876];
};
struct CoreScanInitRequest {
  uint8_t abReserved0[44];
  uint32_t uiReserved;
  CoreScanInitBlock* pInitBlock;
  uint8_t abReserved1[24];
};
struct CoreScanInitReply {
  int32_t iResult;
  uint32_t uiReserved0;
  uint64_t ullEngineContext;
  uint64_t ullReserved1;
};
struct CoreScanPatternEntry {
  uint32_t uiReserved;
  char16_t szPath[1024];
};
struct CoreScanListRequest {
  uint32_t uiReserved;
  int32_t iCapacity;  // -1: count only
  CoreScanPatternEntry* pEntries;
};
struct CoreScanListReply {
  uint32_t uiReserved0;
  uint32_t uiUnused;
  CoreScanPatternEntry* pEntries;
  int32_t iCount;
  uint32_t uiReserved1;
};
struct CoreScanVersionRequest {
  const char16_t* pszPath;
  uint64_t ullEngineContext;
};
struct CoreScanVersionReply {
  uint32_t uiVersion;
  uint32_t uiReserved;
};
struct CoreScanUninitRequest {
  uint64_t ullEngineContext;
};
static_assert(sizeof(CoreScanInitBlock) == 916 && offsetof(CoreScanInitBlock, abReserved) == 40, "init block");
static_assert(sizeof(CoreScanInitRequest) == 80 && offsetof(CoreScanInitRequest, uiReserved) == 44 &&
                  offsetof(CoreScanInitRequest, pInitBlock) == 48,
              "init request");
static_assert(sizeof(CoreScanInitReply) == 24 && offsetof(CoreScanInitReply, ullEngineContext) == 8, "init reply");
static_assert(sizeof(CoreScanPatternEntry) == 2052 && offsetof(CoreScanPatternEntry, szPath) == 4, "pattern entry");
static_assert(sizeof(CoreScanListRequest) == 16 && offsetof(CoreScanListRequest, iCapacity) == 4 &&
                  offsetof(CoreScanListRequest, pEntries) == 8,
              "list request");
static_assert(sizeof(CoreScanListReply) == 24 && offsetof(CoreScanListReply, pEntries) == 8 &&
                  offsetof(CoreScanListReply, iCount) == 16,
              "list reply");
static_assert(sizeof(CoreScanVersionRequest) == 16 && offsetof(CoreScanVersionRequest, ullEngineContext) == 8,
              "version request");
static_assert(sizeof(CoreScanVersionReply) == 8, "version reply");
static_assert(sizeof(CoreScanUninitRequest) == 8, "uninit request");

struct PatternFile {
  std::u16string path;
  uint32_t version = 0;
};

struct CoreScanStats {
  uint32_t inits = 0;          // successful ones
  uint32_t failedInits = 0;
  uint32_t uninits = 0;        // of a context that was open
  uint32_t listCalls = 0;
  uint32_t versionCalls = 0;
  uint32_t openContexts = 0;   // inits not yet uninitialised
  std::vector<std::u16string> versionQueries;  // the paths asked, in order
};

// Outside the class, which is exported whole: constants of an imported class would be
// imported too.
constexpr PluginInterfaceID kCoreScanManagerId{10000, 100001};
constexpr uint32_t kCoreScanFuncInit = 0x20f00001;
constexpr uint32_t kCoreScanFuncUninit = 0x20f00002;
constexpr uint32_t kCoreScanFuncListPatterns = 0x20f00104;
constexpr uint32_t kCoreScanFuncPatternVersion = 0x20f00404;

class TARN_API CoreScanManager : public Service {
 public:
  CoreScanManager();
  ~CoreScanManager() override;
  CoreScanManager(const CoreScanManager&) = delete;
  CoreScanManager& operator=(const CoreScanManager&) = delete;

  // Lists the folder's files from now on (see above).
  void SetPatternFolder(const std::u16string& folder);
  // Lists exactly these, in this order, from now on; an empty list lists nothing.
  void SetPatternFiles(std::vector<PatternFile> files);
  // The result init answers from now on: negative makes it fail; 0 succeeds (the default).
  void SetInitResult(int32_t result);
  // What would be listed now.
  std::vector<PatternFile> Listing() const;
  CoreScanStats Stats() const;

  // kErrBadRequest for missing records or an unknown engine context, kErrUnknownFunction
  // for other IDs; the version query leaves its reply untouched for an unlisted path.
  int32_t Call(uint32_t funcId, void* request, void* reply) override;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

// A new core scan manager registered in the organizer under kCoreScanManagerId.
TARN_API std::shared_ptr<CoreScanManager> AddCoreScanManager(Organizer& organizer);

// The version a folder listing gives a file name: the decimal number after its last
// '.', 0 when there is none or it does not fit 32 bits.
TARN_API uint32_t PatternVersionFromName(const std::u16string& fileName);

}  // namespace tarnref
