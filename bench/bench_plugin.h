// A started plug-in, loaded through its exports as the host loads it, and the requests
// that drive it through Plugin_Interface_CallFunc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/plugin_host.h"

namespace rtsbench {

class BenchPlugin {
 public:
  // Starts the plug-in with the shipped settings and a file-copy lifetime that outlasts
  // any run, so that file-copy hits stay hits; a bucket depth other than 0 replaces the
  // shipped one (the configuration's entry depth, read at start).
  explicit BenchPlugin(uint32_t bucketDepth = 0);
  ~BenchPlugin();

  int32_t Call(uint32_t funcID, void* request, void* reply) { return m_callFunc(m_interface, funcID, request, reply); }
  // Function 8 then function 9 (clean) for each path: full-path records in table 0.
  void RecordPaths(const std::vector<std::u16string>& paths);
  // Function 10 then function 11 (clean) for each path's base name: table 2.
  void RecordFileCopies(const std::vector<std::u16string>& paths);
  // Stripe acquisitions of the full-path tables, and those that found the stripe held;
  // both 0 in a build without RTS_COUNT_LOCK_WAITS.
  struct StripeCounts {
    uint64_t takes = 0;
    uint64_t waits = 0;
  };
  StripeCounts FullPathStripeCounts();

 private:
  rtstest::TempFolder m_install;
  std::unique_ptr<rtstest::PluginHost> m_host;
  int32_t (*m_callFunc)(void*, uint32_t, void*, void*) = nullptr;
  void* m_interface = nullptr;
};

// A full-path request for `path` (which must outlive it).
RTS_FileRequest PathRequest(const std::u16string& path);
// A file-copy request: the full path and its base name.
RTS_FileRequest FileCopyRequest(const std::u16string& path);
// The requests of the probe order (ProbeOrder) over `keys`.
std::vector<RTS_FileRequest> ProbeRequests(const std::vector<std::u16string>& keys, bool fileCopy);

}  // namespace rtsbench
