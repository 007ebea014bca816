// The snapshot reader on arbitrary bytes. Input: u8 flags (bit 0 threshold mode,
// bits 1-2 the context's pattern type), u8 bucket depth (0 keeps the default 50),
// u32 the engine's current pattern version, u8 history capacity (modulo 64; 0 keeps
// 15), then the image. A load either succeeds, and then the store written out again
// loads back the same, or it is refused with a code of the reader; the store is sound
// either way.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "support/fuzz_bytes.h"
#include "support/fuzz_check.h"
#include "support/fuzz_log.h"
#include "support/snapshot_store.h"
#include "support/store_check.h"

namespace {

using Store = rtsfuzz::SnapshotStore;

bool SameTables(Store& a, Store& b) {
  for (int t = 0; t < kRtsTableCount; ++t) {
    const std::vector<_record_info_> ra = rtsfuzz::TableRecords(a.ctx, t);
    const std::vector<_record_info_> rb = rtsfuzz::TableRecords(b.ctx, t);
    if (ra.size() != rb.size()) return false;
    for (size_t i = 0; i < ra.size(); ++i) {
      if (!rtsfuzz::SameRecord(ra[i], rb[i])) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A snapshot may list thousands of versions, each logged at level 2 as it is added.
  rtsfuzz::EnableWarningLogLevels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtsfuzz::FuzzInput in(data, size);
  rtsfuzz::SnapshotSettings s;
  const uint8_t flags = in.U8();
  s.thresholdMode = (flags & 1) != 0;
  s.patternType = (flags >> 1) & 3;
  const uint8_t depth = in.U8();
  s.depth = depth == 0 ? 50 : depth;
  const uint32_t currentVersion = in.U32();
  // Every added version rebuilds the history's table: a capacity of the size the
  // configuration gives (up to a few dozen) keeps a long stored history cheap.
  const uint8_t capacity = in.U8() % 64;
  s.capacity = capacity == 0 ? 15 : capacity;
  const std::vector<uint8_t> image = in.Rest();
  rtsfuzz::QuietLog quiet;

  Store store(s);
  const int32_t result = store.Load(image.data(), image.size(), currentVersion);
  FUZZ_CHECK(result == rts::kOk || result == rts::kErrSnapshotMismatch || result == rts::kErrCacheFileDecrypt ||
             result == rts::kErrNoMemory);
  rtsfuzz::CheckStore(store.ctx);
  FUZZ_CHECK(store.history.GetVersions().size() <= s.capacity);
  FUZZ_CHECK(rtsfuzz::TableRecords(store.ctx, kRtsFileCopyTable).empty());
  // A record that cannot be read empties the whole store.
  if (result == rts::kErrCacheFileDecrypt || result == rts::kErrNoMemory)
    FUZZ_CHECK(rtsfuzz::StoredRecords(store.ctx) == 0);
  if (result != rts::kOk) return 0;

  // What was loaded is complete: written out and read back it is the same store.
  const std::string saved = store.Save();
  Store again(s);
  FUZZ_CHECK(again.Load(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), currentVersion) == rts::kOk);
  rtsfuzz::CheckStore(again.ctx);
  FUZZ_CHECK(SameTables(store, again));
  FUZZ_CHECK(again.history.GetVersions() == store.history.GetVersions());
  FUZZ_CHECK(again.Save() == saved);
  return 0;
}
