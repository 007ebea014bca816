#include "cachefile_check/loader_check.h"

#include <boost/pool/pool.hpp>
#include <istream>

#include "common/result_codes.h"
#include "pluggable/history/historical_ver_manager.h"
#include "pluggable/persist/memory_stream.h"
#include "pluggable/persist/snapshot_format.h"
#include "pluggable/store/rts_cache_util.h"

namespace rtsinspect {

namespace {

// The header's fields, from their fixed offsets.
constexpr uint64_t kHeaderBytes = 17;
// A few buckets: a large file evicts as it loads, so the check costs little memory.
constexpr uint32_t kCheckBuckets = 8;
// The history's largest capacity the configuration allows; the loader drops the oldest.
constexpr uint32_t kHistoryCapacity = 64;

// A store of its own, emptied and freed with the object.
class CheckStore {
 public:
  CheckStore(uint32_t depth, bool thresholdMode, uint32_t patternType) {
    m_ctx.uiBucketCount = kCheckBuckets;
    m_ctx.uiBucketDepth = depth;
    m_ctx.bThresholdMode = thresholdMode;
    m_ctx.uiPatternType = patternType;
    m_history.SetCapacity(kHistoryCapacity);
    m_ready = m_util.InitCacheContext(m_ctx) == 1;
  }
  ~CheckStore() {
    m_util.FreeCacheTable(m_ctx, true);
    CLockGuard guard(m_ctx.PoolLock);
    delete m_ctx.pObjectPool;
    m_ctx.pObjectPool = nullptr;
  }
  CheckStore(const CheckStore&) = delete;
  CheckStore& operator=(const CheckStore&) = delete;

  bool Ready() const { return m_ready; }
  int32_t Load(const uint8_t* data, uint64_t size) {
    CMemoryInBuf view(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    std::istream in(&view);
    return m_util.StreamDeserialize(m_ctx, in, m_history, UINT32_MAX);
  }

 private:
  RTS_CacheContext m_ctx;
  CRTSCacheUtil m_util;
  HistoricalVerManager m_history;
  bool m_ready = false;
};

std::string Refusal(int32_t code) {
  switch (code) {
    case rts::kErrSnapshotMismatch:
      return Hex32(static_cast<uint32_t>(code)) + ", a header or structure check failed";
    case rts::kErrCacheFileDecrypt:
      return Hex32(static_cast<uint32_t>(code)) + ", a record or a table section is cut short or unreadable";
    case rts::kErrNoMemory:
      return Hex32(static_cast<uint32_t>(code)) + ", no memory for a record";
    default:
      return Hex32(static_cast<uint32_t>(code));
  }
}

}  // namespace

void CheckWithLoader(const uint8_t* data, uint64_t size, Inspection* inspection) {
  if (size < kHeaderBytes) return;  // the walk has found the cut header already
  const uint32_t depth = rts::LoadU32(data + 8);
  if (depth == 0) return;  // no store runs with empty buckets: the walk's verdict stands
  CheckStore store(depth, data[12] != 0, rts::LoadU32(data + 13));
  if (!store.Ready()) return;
  const int32_t result = store.Load(data, size);
  if (result == rts::kErrNoMemory) return;  // this machine's limit, not the file's
  if (result != rts::kOk) {
    inspection->Fail(size, "plug-in reader", "the plug-in's reader refuses the image (" + Refusal(result) + ")");
    return;
  }
  if (inspection->error) {
    Finding walk = *inspection->error;
    inspection->error.reset();
    inspection->Warn(walk.offset, walk.field,
                     walk.message + " (the plug-in's reader loads the image all the same: it stands)");
  }
}

}  // namespace rtsinspect
