// The core scan manager's replies from fuzz bytes, given to the engine information
// update by an organizer of this target. Input: u8 flags (bit 0 no organizer, bit 1 no
// core scan manager, bit 2 the init reply untouched, bit 3 the version reply untouched),
// i32 init result, u64 engine context, i32 listed count, u8 which array the second
// list reply points to (0 the caller's, 1 none, 2 one of the engine's own), i32 the
// second list count, u8 entries the engine writes and each entry's path (length and
// units; 1024 units or more leave it unterminated), u32 the version.
//
// The engine writes no more entries than the caller's capacity, as the host's module
// does; its counts and pointers are what is fuzzed. The type and version afterwards are
// those of the first listed entry whose file name carries a pattern prefix, or the ones
// from before; every handle obtained is released and every open context closed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pluggable/core_scan_records.h"
#include "pluggable/quarn_info_manager.h"
#include "support/fuzz_bytes.h"
#include "support/fuzz_check.h"
#include "support/fuzz_log.h"

namespace {

constexpr uint32_t kPrimedVersion = 0xC0FFEE;
constexpr char kInitIdentifier[] = "00000000-0000-0000-0000-000000000001";

struct Engine {
  // What the engine answers.
  bool missing = false;
  bool touchInit = true;
  int32_t initResult = 0;
  uint64_t context = 0;
  int32_t firstCount = 0;
  uint8_t arrayChoice = 0;
  int32_t secondCount = 0;
  std::vector<SCoreScanPatternEntry> entries;
  std::vector<SCoreScanPatternEntry> ownArray;
  bool touchVersion = true;
  uint32_t version = 0;
  // What it saw.
  int queries = 0;
  int releases = 0;
  int inits = 0;
  int uninits = 0;
  int listCalls = 0;
  int versionCalls = 0;
  std::u16string versionPath;
};

Engine* g_engine = nullptr;
int g_handle = 0;  // the address is the interface handle

void* Query(SPluginInterfaceOrganizer*, PluginInterfaceID id) {
  ++g_engine->queries;
  if (g_engine->missing || id.uiModuleID != rts::kCoreScanModuleID || id.uiInterfaceID != rts::kCoreScanInterfaceID) {
    return nullptr;
  }
  return &g_handle;
}

void Release(SPluginInterfaceOrganizer*, void*) { ++g_engine->releases; }

int32_t Call(SPluginInterfaceOrganizer*, void* handle, uint32_t fn, void* request, void* reply) {
  Engine& e = *g_engine;
  FUZZ_CHECK(handle == &g_handle && request != nullptr && reply != nullptr);
  switch (fn) {
    case rts::kCoreScanFnInit: {
      const auto* init = static_cast<const SCoreScanInitRequest*>(request);
      FUZZ_CHECK(init->pInitBlock != nullptr);
      FUZZ_CHECK(std::memcmp(init->pInitBlock->szIdentifier, kInitIdentifier, sizeof(kInitIdentifier)) == 0);
      ++e.inits;
      if (e.touchInit) {
        auto* out = static_cast<SCoreScanInitReply*>(reply);
        out->iResult = e.initResult;
        out->ullEngineContext = e.context;
      }
      return 0;
    }
    case rts::kCoreScanFnListPatterns: {
      const auto* list = static_cast<const SCoreScanListRequest*>(request);
      auto* out = static_cast<SCoreScanListReply*>(reply);
      if (e.listCalls++ == 0) {
        FUZZ_CHECK(list->iCapacity == -1 && list->pEntries == nullptr);
        out->iCount = e.firstCount;
        return 0;
      }
      FUZZ_CHECK(list->pEntries != nullptr && list->iCapacity > 0);
      // What the caller may read of its array is clear before the engine writes: entries
      // listed but not written are empty, not whatever the heap held.
      const size_t readable = std::min<size_t>(static_cast<size_t>(list->iCapacity),
                                               e.secondCount > 0 ? static_cast<size_t>(e.secondCount) : 0);
      for (size_t i = e.entries.size(); i < readable; ++i) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&list->pEntries[i]);
        for (size_t b = 0; b < sizeof(SCoreScanPatternEntry); ++b) FUZZ_CHECK(bytes[b] == 0);
      }
      const size_t written = std::min<size_t>(e.entries.size(), static_cast<size_t>(list->iCapacity));
      for (size_t i = 0; i < written; ++i) list->pEntries[i] = e.entries[i];
      out->pEntries = e.arrayChoice == 0 ? list->pEntries : e.arrayChoice == 1 ? nullptr : e.ownArray.data();
      out->iCount = e.secondCount;
      return 0;
    }
    case rts::kCoreScanFnPatternVersion: {
      const auto* query = static_cast<const SCoreScanVersionRequest*>(request);
      FUZZ_CHECK(query->pszPath != nullptr && query->ullEngineContext == (e.touchInit ? e.context : 0));
      ++e.versionCalls;
      e.versionPath = query->pszPath;
      if (e.touchVersion) static_cast<SCoreScanVersionReply*>(reply)->uiVersion = e.version;
      return 0;
    }
    case rts::kCoreScanFnUninit:
      FUZZ_CHECK(static_cast<const SCoreScanUninitRequest*>(request)->ullEngineContext ==
                 (e.touchInit ? e.context : 0));
      ++e.uninits;
      return 0;
    default:
      FUZZ_CHECK(false);
  }
}

SPluginInterfaceOrganizer g_organizer = {&Query, &Release, &Call};

SCoreScanPatternEntry Entry(const std::u16string& path) {
  SCoreScanPatternEntry entry;
  std::memset(&entry, 0, sizeof(entry));
  std::memcpy(entry.szPath, path.data(), std::min<size_t>(path.size(), rts::kCoreScanPathUnits) * sizeof(char16_t));
  return entry;
}

// The path as the engine left it: up to its terminator or the end of the field.
std::u16string PathOf(const SCoreScanPatternEntry& entry) {
  size_t length = 0;
  while (length < rts::kCoreScanPathUnits && entry.szPath[length] != 0) ++length;
  return std::u16string(entry.szPath, length);
}

uint32_t TypeOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  if (name.rfind(u"qxsm$aux.", 0) == 0) return kRtsPatternCrc;
  if (name.rfind(u"zdr$sig.", 0) == 0) return kRtsPatternVirus;
  return kRtsPatternNone;
}

struct Expected {
  uint32_t type;
  uint32_t version;
  std::u16string path;  // the version query's, empty for none
  bool initialised;     // an uninit call is due
};

// The rules of the update, from what the engine answers.
Expected Predict(const Engine& e, bool organizer) {
  Expected x{kRtsPatternCrc, kPrimedVersion, u"", false};
  if (!organizer || e.missing) return x;
  if (e.touchInit && e.initResult < 0) return x;
  x.initialised = true;
  if (e.firstCount <= 0 || static_cast<uint32_t>(e.firstCount) > QUARNInfoManager::kMaxPatternEntries) return x;
  if (e.arrayChoice != 0 || e.secondCount <= 0) return x;
  const size_t count = std::min<size_t>(static_cast<size_t>(e.secondCount), static_cast<size_t>(e.firstCount));
  for (size_t i = 0; i < count; ++i) {
    // Entries the engine did not write count as empty.
    const std::u16string path = i < e.entries.size() ? PathOf(e.entries[i]) : std::u16string();
    const uint32_t type = TypeOf(path);
    if (type != kRtsPatternNone) {
      x.type = type;
      x.version = e.touchVersion ? e.version : 0;
      x.path = path;
      return x;
    }
  }
  return x;
}

// Brings the manager to a known state: a CRC pattern of version kPrimedVersion.
void Prime(QUARNInfoManager& mgr) {
  Engine primer;
  primer.firstCount = 1;
  primer.secondCount = 1;
  primer.entries.push_back(Entry(u"C:\\p\\qxsm$aux.1"));
  primer.version = kPrimedVersion;
  g_engine = &primer;
  mgr.UpdateQuarnInfo(&g_organizer);
  g_engine = nullptr;
  FUZZ_CHECK(mgr.PatternType() == kRtsPatternCrc && mgr.PatternVersion() == kPrimedVersion);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtsfuzz::EnableAllLogLevels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtsfuzz::QuietLog quiet;
  rtsfuzz::FuzzInput in(data, size);
  Engine e;
  const uint8_t flags = in.U8();
  const bool organizer = (flags & 1) == 0;
  e.missing = (flags & 2) != 0;
  e.touchInit = (flags & 4) == 0;
  e.touchVersion = (flags & 8) == 0;
  e.initResult = in.I32();
  e.context = in.U64();
  e.firstCount = in.I32();
  e.arrayChoice = in.U8() % 3;
  e.secondCount = in.I32();
  const uint8_t written = in.U8() % 16;
  for (uint8_t i = 0; i < written; ++i) {
    uint32_t length = in.Length();
    if (length > rts::kCoreScanPathUnits) length = rts::kCoreScanPathUnits;
    e.entries.push_back(Entry(in.Text16(length)));
  }
  e.ownArray.push_back(Entry(u"C:\\own\\zdr$sig.9"));
  e.version = in.U32();

  QUARNInfoManager mgr;
  Prime(mgr);
  g_engine = &e;
  mgr.UpdateQuarnInfo(organizer ? &g_organizer : nullptr);
  g_engine = nullptr;

  const Expected x = Predict(e, organizer);
  FUZZ_CHECK(mgr.PatternType() == x.type);
  FUZZ_CHECK(mgr.PatternVersion() == x.version);
  FUZZ_CHECK(e.versionCalls == (x.path.empty() ? 0 : 1));
  FUZZ_CHECK(e.versionPath == x.path);
  FUZZ_CHECK(e.uninits == (x.initialised ? 1 : 0));
  FUZZ_CHECK(e.releases == (organizer ? 1 : 0));
  FUZZ_CHECK(e.queries == (organizer ? 1 : 0));
  return 0;
}
