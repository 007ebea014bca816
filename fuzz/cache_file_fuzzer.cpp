// Loading the cache file on arbitrary file contents. Input: u8 flags (bit 0 threshold
// mode, bits 1-2 the context's pattern type, bit 3 delete after loading), u8 bucket
// depth (0 keeps the default 50), u32 the engine's current pattern version, then the
// file's content. A load that succeeds saves again and loads back the same store; a
// refused one leaves a sound store and the file as the reader's rules say.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "support/fuzz_bytes.h"
#include "support/fuzz_check.h"
#include "support/fuzz_log.h"
#include "support/scratch_folder.h"
#include "support/snapshot_store.h"
#include "support/store_check.h"

namespace {

// The loader's store, saving to and loading from the file.
class Store : public rtsfuzz::SnapshotStore {
 public:
  Store(const rtsfuzz::SnapshotSettings& s, const std::filesystem::path& file) : SnapshotStore(s) {
    ctx.strCacheFilePath = file.u16string();
  }
};

std::string Content(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  const bool deleteAfterLoad = (flags & 8) != 0;
  const uint8_t depth = in.U8();
  s.depth = depth == 0 ? 50 : depth;
  const uint32_t currentVersion = in.U32();
  const std::vector<uint8_t> content = in.Rest();

  const std::filesystem::path file = rtsfuzz::ScratchFolder() / "Cache.dat";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    FUZZ_CHECK(out.good());
  }
  rtsfuzz::QuietLog quiet;

  Store store(s, file);
  const int32_t result = store.util.Deserialize(store.ctx, store.history, currentVersion, deleteAfterLoad);
  FUZZ_CHECK(result == rts::kOk || result == rts::kErrSnapshotMismatch || result == rts::kErrCacheFileDecrypt ||
             result == rts::kErrNoMemory);
  rtsfuzz::CheckStore(store.ctx);
  if (deleteAfterLoad) FUZZ_CHECK(!std::filesystem::exists(file));
  if (result == rts::kErrCacheFileDecrypt || result == rts::kErrNoMemory) {
    FUZZ_CHECK(rtsfuzz::StoredRecords(store.ctx) == 0);
    FUZZ_CHECK(!std::filesystem::exists(file));
  }
  if (!deleteAfterLoad && (result == rts::kOk || result == rts::kErrSnapshotMismatch)) {
    FUZZ_CHECK(Content(file) == std::string(content.begin(), content.end()));
  }
  if (result != rts::kOk) return 0;

  // Saved over the old file and loaded again, the store is the same.
  FUZZ_CHECK(store.util.Serialize(store.ctx, store.history) == rts::kOk);
  FUZZ_CHECK(!std::filesystem::exists(file.u16string() + u".tmp"));
  Store again(s, file);
  FUZZ_CHECK(again.util.Deserialize(again.ctx, again.history, currentVersion, false) == rts::kOk);
  rtsfuzz::CheckStore(again.ctx);
  for (int t = 0; t < kRtsTableCount; ++t) {
    const std::vector<_record_info_> before = rtsfuzz::TableRecords(store.ctx, t);
    const std::vector<_record_info_> after = rtsfuzz::TableRecords(again.ctx, t);
    FUZZ_CHECK(before.size() == after.size());
    for (size_t i = 0; i < before.size(); ++i) FUZZ_CHECK(rtsfuzz::SameRecord(before[i], after[i]));
  }
  FUZZ_CHECK(again.history.GetVersions() == store.history.GetVersions());
  return 0;
}
