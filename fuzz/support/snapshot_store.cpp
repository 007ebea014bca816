/*
 * Wraps a small record store whose contents can be loaded from and saved to memory. The
 * constructor fills in the context before initialising it, and Load and Save then pass the same
 * context and history to the serializer through in-memory streams.
 */
#include "support/snapshot_store.h"

#include <boost/pool/pool.hpp>
#include <istream>
#include <ostream>

#include "common/result_codes.h"
#include "pluggable/persist/memory_stream.h"
#include "support/fuzz_check.h"

namespace rtsfuzz {

SnapshotStore::SnapshotStore(const SnapshotSettings& s) {
  ctx.uiBucketCount = 8;
  ctx.uiBucketDepth = s.depth;
  ctx.bThresholdMode = s.thresholdMode;
  ctx.uiPatternType = s.patternType;
  history.SetCapacity(s.capacity);
  FUZZ_CHECK(util.InitCacheContext(ctx) == 1);
}

SnapshotStore::~SnapshotStore() {
  // The tables are freed while the pool still exists; the pool is then deleted under its lock.
  util.FreeCacheTable(ctx, true);
  CLockGuard guard(ctx.PoolLock);
  delete ctx.pObjectPool;
  ctx.pObjectPool = nullptr;
}

int32_t SnapshotStore::Load(const uint8_t* data, size_t size, uint32_t currentVersion) {
  CMemoryInBuf view(reinterpret_cast<const char*>(data), size);
  std::istream in(&view);
  // The code is returned unchecked, because a fuzzed image may rightly be refused.
  return util.StreamDeserialize(ctx, in, history, currentVersion);
}

std::string SnapshotStore::Save() {
  CMemoryOutBuf image(UINT32_MAX);
  std::ostream out(&image);
  FUZZ_CHECK(util.StreamSerialize(ctx, out, history) == rts::kOk);
  // The stream state is checked apart from the result code, so a failed write cannot pass as a
  // complete image.
  FUZZ_CHECK(out.good());
  return std::string(image.Data(), image.Size());
}

}  // namespace rtsfuzz
