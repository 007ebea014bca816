// The inspector on arbitrary file contents. Input: u8 flags (bits 0-1 the kind asked
// for: auto, snapshot, dump, cache; bit 2 JSON output; bit 3 no records), then the
// file's content. The inspector answers "sound" or "damaged" and nothing else; a
// damaged file's message names an offset inside the file; JSON output is well-formed
// JSON whose "valid" is the exit code's. On a snapshot whose header the store can be
// set up for, the inspector's verdict is the loader's: it checks what the loader
// checks, no more and no less.
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cachefile_check/check_session.h"
#include "common/result_codes.h"
#include "pluggable/persist/snapshot_format.h"
#include "rtscache/rtscache_cachefile.h"
#include "support/fuzz_bytes.h"
#include "support/fuzz_check.h"
#include "support/fuzz_log.h"
#include "support/scratch_folder.h"
#include "support/snapshot_store.h"
#include "support/store_check.h"

namespace {

constexpr uint32_t kSignature = RTS_SNAPSHOT_SIGNATURE;
constexpr const char* kKinds[] = {"auto", "snapshot", "dump", "cache"};

// One JSON object whose "valid" is a boolean.
bool ParsesAsJson(const std::string& text, bool* valid) {
  const nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
  if (!report.is_object() || !report.contains("valid") || !report["valid"].is_boolean()) return false;
  *valid = report["valid"].get<bool>();
  return true;
}

// The offset a damaged file's message names, or -1 when the message has none.
long long DamagedAt(const std::string& err) {
  static const std::regex kDamaged(" is damaged at offset ([0-9]+) \\(");
  std::smatch match;
  if (!std::regex_search(err, match, kDamaged)) return -1;
  return std::stoll(match[1].str());
}

// The loader's code for the image as a snapshot, in a store set up as its header says;
// kOk or a refusal. False when no store can be set up for the header (a depth no
// plug-in runs with, or too few bytes to tell).
bool LoaderAccepts(const std::vector<uint8_t>& image, bool* accepts) {
  if (image.size() < 17) return false;
  rtsfuzz::SnapshotSettings s;
  s.depth = rts::LoadU32(image.data() + 8);
  s.thresholdMode = image[12] != 0;
  s.patternType = rts::LoadU32(image.data() + 13);
  if (s.depth == 0 || s.depth > 64) return false;
  rtsfuzz::SnapshotStore store(s);
  // The newest engine: a history ahead of it is the engine's matter, not the file's.
  const int32_t result = store.Load(image.data(), image.size(), UINT32_MAX);
  FUZZ_CHECK(result == rts::kOk || result == rts::kErrSnapshotMismatch || result == rts::kErrCacheFileDecrypt);
  rtsfuzz::CheckStore(store.ctx);
  *accepts = result == rts::kOk;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtsfuzz::EnableWarningLogLevels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtsfuzz::FuzzInput in(data, size);
  const uint8_t flags = in.U8();
  const int kind = flags & 3;
  const bool json = (flags & 4) != 0;
  const bool noRecords = (flags & 8) != 0;
  const std::vector<uint8_t> content = in.Rest();

  const std::string file = (rtsfuzz::ScratchFolder() / "inspected.bin").string();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    FUZZ_CHECK(out.good());
  }
  std::vector<std::string> args = {"--kind", kKinds[kind]};
  if (json) args.push_back("--json");
  if (noRecords) args.push_back("--no-records");
  args.push_back(file);

  rtsfuzz::QuietLog quiet;
  std::ostringstream out;
  std::ostringstream err;
  const int code = rtsinspect::RunInspector(args, out, err);
  FUZZ_CHECK(code == rtsinspect::kExitValid || code == rtsinspect::kExitDamaged);
  if (code == rtsinspect::kExitValid) FUZZ_CHECK(err.str().empty());
  const long long at = DamagedAt(err.str());
  if (code == rtsinspect::kExitDamaged) {
    // Only the crypto provider's failure leaves no offset; a cache file's image is
    // never longer than the file.
    FUZZ_CHECK(at >= 0 || err.str().find("does not decrypt") != std::string::npos);
    FUZZ_CHECK(at <= static_cast<long long>(content.size()));
  }
  // The crypto provider's failure is reported before anything is printed.
  if (json && (code == rtsinspect::kExitValid || at >= 0)) {
    bool valid = false;
    FUZZ_CHECK(ParsesAsJson(out.str(), &valid));
    FUZZ_CHECK(valid == (code == rtsinspect::kExitValid));
  }

  const bool snapshot = kind == 1 || (kind == 0 && content.size() >= 4 && rts::LoadU32(content.data()) == kSignature);
  bool accepts = false;
  if (snapshot && LoaderAccepts(content, &accepts)) FUZZ_CHECK(accepts == (code == rtsinspect::kExitValid));
  return 0;
}
