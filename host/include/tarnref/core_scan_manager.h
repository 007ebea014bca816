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

#include "rtscache/rtscache_core_scan.h"
#include "tarn/tarn_types.h"
#include "tarnref/service.h"

namespace tarnref {

class Organizer;

// The records of the four calls, defined with the plug-in's boundary.
using CoreScanInitBlock = SCoreScanInitBlock;
using CoreScanInitRequest = SCoreScanInitRequest;
using CoreScanInitReply = SCoreScanInitReply;
using CoreScanPatternEntry = SCoreScanPatternEntry;
using CoreScanListRequest = SCoreScanListRequest;
using CoreScanListReply = SCoreScanListReply;
using CoreScanVersionRequest = SCoreScanVersionRequest;
using CoreScanVersionReply = SCoreScanVersionReply;
using CoreScanUninitRequest = SCoreScanUninitRequest;

struct PatternFile {
  std::u16string path;
  uint32_t version = 0;
};

struct CoreScanStats {
  uint32_t inits = 0;  // successful ones
  uint32_t failedInits = 0;
  uint32_t uninits = 0;  // of a context that was open
  uint32_t listCalls = 0;
  uint32_t versionCalls = 0;
  uint32_t openContexts = 0;                   // inits not yet uninitialised
  std::vector<std::u16string> versionQueries;  // the paths asked, in order
};

// Outside the class, which is exported whole: constants of an imported class would be
// imported too.
constexpr PluginInterfaceID kCoreScanManagerId{RTS_CORE_SCAN_MODULE_ID, RTS_CORE_SCAN_INTERFACE_ID};
constexpr uint32_t kCoreScanFuncInit = RTS_CORE_SCAN_FN_INIT;
constexpr uint32_t kCoreScanFuncUninit = RTS_CORE_SCAN_FN_UNINIT;
constexpr uint32_t kCoreScanFuncListPatterns = RTS_CORE_SCAN_FN_LIST_PATTERNS;
constexpr uint32_t kCoreScanFuncPatternVersion = RTS_CORE_SCAN_FN_PATTERN_VERSION;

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
