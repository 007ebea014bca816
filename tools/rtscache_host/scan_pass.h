// One pass of the on-access workload: scanner threads walk the folder trees and, for
// every regular file, ask the cache (function 8) with the file's attributes and file
// index; when a scan is needed they run the scan engine, report the result
// (function 9) and the file's CRC entries (function 6).
//
// A valid record whose file index or attributes differ from the file's is stale (the
// path now names another file): the host removes it (function 5) and scans. A file
// changed in place keeps its index and is not noticed by this host; a real host sees
// such writes as they happen and reports them through the node's write flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtscache_host/scan_cost.h"

namespace rtshost {

// The plug-in's service object and its CallFunc export.
struct CacheService {
  int32_t (*callFunc)(void*, uint32_t, void*, void*) = nullptr;
  void* iface = nullptr;
  int32_t Call(uint32_t funcId, void* request, void* reply) const { return callFunc(iface, funcId, request, reply); }
};

struct PassStats {
  uint64_t filesSeen = 0;       // regular files found
  uint64_t filesAsked = 0;      // files function 8 answered for
  uint64_t scansRun = 0;
  uint64_t scansSpared = 0;     // the cache answered that no scan was needed
  uint64_t staleRecords = 0;    // valid records for another file at that path
  uint64_t pathsTooLong = 0;    // longer than a cache key may be: scanned without asking
  uint64_t unreadableFiles = 0;
  uint64_t unreadableFolders = 0;
  uint64_t otherEntries = 0;    // links, devices, sockets: not scanned
  uint64_t callFailures = 0;    // functions 5, 8 or 9 answered with a failure code
  uint64_t crcReported = 0;     // files whose CRC entries function 6 took
  uint64_t crcNotSupported = 0;
  uint64_t crcFailed = 0;
  uint64_t bytesScanned = 0;
  uint64_t bytesSpared = 0;
  double scanSeconds = 0;       // summed over the threads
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

class ScanPass {
 public:
  ScanPass(CacheService cache, unsigned threads) : m_cache(cache), m_threads(threads == 0 ? 1 : threads) {}

  // Walks the roots (folders or files); calls progress on the calling thread about
  // four times a second while the pass runs, when it is set.
  PassStats Run(const std::vector<std::u16string>& roots, const std::function<void(const PassProgress&)>& progress);

 private:
  CacheService m_cache;
  unsigned m_threads;
};

}  // namespace rtshost
