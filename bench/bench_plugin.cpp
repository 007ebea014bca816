/*
 * Drives a loaded plug-in for the benchmarks: the constructor starts it in a temporary folder, and
 * the recording methods fill its tables through the exported call function. Recording takes two
 * calls per path, a look-up whose reply node is then marked and handed back with the result.
 * Requests point into the caller's path strings, so those must stay alive and unchanged while a
 * request is in use.
 */
#include "bench_plugin.h"

#include <cstring>

#include "bench_paths.h"
#include "pluggable/rts_cache_interface.h"
#include "rtscache/rtscache_ids.h"
#include "tarnref/install.h"

namespace rtsbench {

namespace {

constexpr uint32_t kFnScanDecision = 8, kFnRecordScanResult = 9, kFnFileCopyLookup = 10, kFnRecordFileCopyResult = 11,
                   kFnSetFileCopyExpireTime = 7;
constexpr uint32_t kCfgSerializeEnable = RTS_CFG_CACHE_SERIALIZE_ENABLE, kCfgCacheEntryDeep = RTS_CFG_CACHE_ENTRY_DEEP;

}  // namespace

BenchPlugin::BenchPlugin(uint32_t bucketDepth) {
  // A fresh installation folder, and no cache file written at the end: the runs measure
  // the scan path, and a save of full tables would only lengthen them.
  tarnref::SetInstalledFolder(m_install.Path().u16string());
  m_host = std::make_unique<rtstest::PluginHost>();
  m_host->Config().SetValue(kCfgSerializeEnable, false);
  if (bucketDepth != 0) m_host->Config().SetValue(kCfgCacheEntryDeep, bucketDepth);
  m_host->Start();
  m_callFunc = m_host->Exports().CallFunc;
  m_interface = m_host->Interface();
  uint32_t lifetime = 0xFFFFFFFFu;
  // Possible only now: Call goes through the function pointer and interface fetched just above.
  Call(kFnSetFileCopyExpireTime, &lifetime, nullptr);
}

BenchPlugin::~BenchPlugin() {
  // Reset by hand because members are destroyed after this body: the plug-in must be gone before
  // the folder setting is cleared. m_install, declared before m_host, goes last.
  m_host.reset();
  tarnref::SetInstalledFolder(std::nullopt);
}

void BenchPlugin::RecordPaths(const std::vector<std::u16string>& paths) {
  _tarn_rts_cachenode node;
  for (const auto& path : paths) {
    RTS_FileRequest request = PathRequest(path);
    // The node is reused, so zeroing it keeps the previous path's reply out of this look-up.
    std::memset(&node, 0, sizeof(node));
    Call(kFnScanDecision, &request, &node);
    node.bCacheResult = 1;
    node.uiCountOfVirusScan = 1;
    Call(kFnRecordScanResult, &request, &node);
  }
}

void BenchPlugin::RecordFileCopies(const std::vector<std::u16string>& paths) {
  _tarn_rts_cachenode node;
  for (const auto& path : paths) {
    RTS_FileRequest request = FileCopyRequest(path);
    std::memset(&node, 0, sizeof(node));
    Call(kFnFileCopyLookup, &request, &node);
    node.bCacheResult = 1;
    Call(kFnRecordFileCopyResult, &request, &node);
  }
}

BenchPlugin::StripeCounts BenchPlugin::FullPathStripeCounts() {
  StripeCounts counts;
#ifdef RTS_COUNT_LOCK_WAITS
  // The loaded plug-in's own tables, read past the exports (as the integration tests do).
  RTS_CacheContext& ctx = m_host->ServiceForTest()->CacheContextForTest();
  // Only tables 0 and 1 are summed; file-copy records sit in table 2.
  for (int table = 0; table < 2; ++table) {
    counts.takes += ctx.Tables[table].Lock.StripeTakes();
    counts.waits += ctx.Tables[table].Lock.StripeWaits();
  }
#endif
  return counts;
}

RTS_FileRequest PathRequest(const std::u16string& path) {
  RTS_FileRequest request;
  std::memset(&request, 0, sizeof(request));
  request.pszFullPath = path.c_str();
  request.uiFullPathLength = static_cast<uint32_t>(path.size());
  return request;
}

RTS_FileRequest FileCopyRequest(const std::u16string& path) {
  RTS_FileRequest request = PathRequest(path);
  const std::u16string base = BaseName(path);
  // Copied, since base ends with this function, while pszFullPath still points into path. For
  // C:\a\f7.dll the name is f7.dll: 12 bytes copied, length 6.
  std::memcpy(request.szBaseName, base.data(), base.size() * sizeof(char16_t));
  request.uiBaseNameLength = static_cast<uint32_t>(base.size());
  return request;
}

std::vector<RTS_FileRequest> ProbeRequests(const std::vector<std::u16string>& keys, bool fileCopy) {
  std::vector<RTS_FileRequest> requests;
  for (const std::u16string* key : ProbeOrder(keys)) {
    requests.push_back(fileCopy ? FileCopyRequest(*key) : PathRequest(*key));
  }
  return requests;
}

}  // namespace rtsbench
