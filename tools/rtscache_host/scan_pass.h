// One pass of the on-access workload: scanner threads walk the folder trees and, for
// every regular file, open it, compare its token with the change index, and ask the
// cache (function 8) with the file's attributes and file index; when a scan is needed
// they scan through the opened file, report the result (function 9) and the file's CRC
// entries (function 6).
//
// Nothing reports writes here, so before asking, a file the change index does not know
// under its current token is removed from the cache (function 5): the plug-in never
// answers for content it did not see. A valid record whose file index or attributes
// differ from the file's is stale too (a path that differs only in letter case names
// the same key). A file whose token moved during its scan, or that changed too recently
// to tell a later write apart, is not recorded clean and is scanned again when next met.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtscache_host/change_index.h"
#include "rtscache_host/engine_slot.h"
#include "rtscache_host/found_report.h"
#include "rtscache_host/scan_cost.h"
#include "rtscache_host/scan_engine.h"

namespace rtshost {

// The plug-in's service object and its CallFunc export.
struct CacheService {
  int32_t (*callFunc)(void*, uint32_t, void*, void*) = nullptr;
  void* iface = nullptr;
  int32_t Call(uint32_t funcId, void* request, void* reply) const { return callFunc(iface, funcId, request, reply); }
};

struct PassStats {
  uint64_t filesSeen = 0;   // regular files found
  uint64_t filesAsked = 0;  // files function 8 answered for
  uint64_t scansRun = 0;
  uint64_t scansSpared = 0;    // the cache answered that no scan was needed
  uint64_t staleRecords = 0;   // valid records for another file at that path
  uint64_t newFiles = 0;       // not in the change index: removed from the cache before asking
  uint64_t changedFiles = 0;   // another token than the one recorded: removed before asking
  uint64_t changedInScan = 0;  // the token moved while the file was read: not recorded clean
  uint64_t tooRecent = 0;      // changed within the file clock's tick of the scan: not recorded
  uint64_t pathsTooLong = 0;   // longer than a cache key may be: scanned without asking
  uint64_t unreadableFiles = 0;
  uint64_t unreadableFolders = 0;
  uint64_t filesFound = 0;       // the engine found a signature: reported, never recorded clean
  uint64_t limitsReached = 0;    // not wholly judged (a limit of the engine's)
  uint64_t limitsRecalled = 0;   // of those, known from an earlier scan of the same content: not scanned
  uint64_t scanErrors = 0;       // the engine could not judge the file
  std::vector<FoundFile> found;  // every one, in the order found
  uint64_t otherEntries = 0;     // links, devices, sockets: not scanned
  uint64_t callFailures = 0;     // functions 5, 8 or 9 answered with a failure code
  uint64_t crcReported = 0;      // files whose CRC entries function 6 took
  uint64_t crcNotSupported = 0;
  uint64_t crcFailed = 0;
  uint64_t bytesScanned = 0;
  uint64_t bytesSpared = 0;
  double scanSeconds = 0;  // summed over the threads
  double wallSeconds = 0;
  ScanCostSamples cost;
  std::vector<std::string> problems;  // the first few, as messages
  uint64_t problemCount = 0;

  void Merge(const PassStats& other);
};

struct PassProgress {
  uint64_t filesSeen;
  uint64_t scansSpared;
  double seconds;
};

// Called with a scanned file's path and the engine's result, on the scanning thread.
using AfterScanHook = std::function<void(const std::u16string& path, const ScanResult& result)>;

class ScanPass {
 public:
  // Scans with the engine in slot, which must outlive the pass.
  ScanPass(CacheService cache, ChangeIndex& index, unsigned threads, const EngineSlot& engine, ScanPolicy policy)
      : m_cache(cache), m_index(index), m_threads(threads == 0 ? 1 : threads), m_engine(engine), m_policy(policy) {}

  // Walks the roots (folders or files); calls progress on the calling thread about
  // four times a second while the pass runs, when it is set.
  PassStats Run(const std::vector<std::u16string>& roots, const std::function<void(const PassProgress&)>& progress);

  // Tests only: a hook between each scan and its verdict (to change a file mid-scan, or
  // to see which content was read under which name).
  void SetAfterScanForTest(AfterScanHook hook) { m_afterScan = std::move(hook); }

 private:
  CacheService m_cache;
  ChangeIndex& m_index;
  unsigned m_threads;
  const EngineSlot& m_engine;
  ScanPolicy m_policy;
  AfterScanHook m_afterScan;
};

}  // namespace rtshost
