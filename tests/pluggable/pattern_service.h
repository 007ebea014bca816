// A started service object whose organizer has the reference core scan manager, with
// threshold mode on, for tests of the pattern-update policy and the scan decision.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "pluggable/rts_cache_interface.h"
#include "pluggable/store/store_invariants.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/log.h"
#include "tarnref/organizer.h"

namespace rtstest {

constexpr uint32_t kEventPurge = 0x5002d000;
constexpr uint32_t kEventPatternUpdate = 0x5002d002;

inline std::u16string Hex16(uint32_t value) {
  if (value == 0) return u"0";
  std::u16string digits;
  for (; value != 0; value >>= 4) digits.insert(digits.begin(), u"0123456789abcdef"[value & 0xF]);
  return u"0x" + digits;
}

// One per test or table case: built started, checked and removed when destroyed.
class PatternService {
 public:
  PatternService() {
    std::random_device random;
    folder = std::filesystem::temp_directory_path() / ("rtscache-pattern-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    cacheFile = folder / "Cache.dat";
    engine = tarnref::AddCoreScanManager(organizer);
    service = std::make_unique<IRTSCacheInterface>(organizer.Table());
    EXPECT_EQ(service->Init(cacheFile.u16string()), 1);
    service->SetRunningFlag(true);
    service->CacheContext().bThresholdMode = true;
    service->CacheContext().uiPatternType = 1;
  }
  ~PatternService() {
    ExpectStoreInvariants(service->CacheContext());
    EXPECT_EQ(engine->Stats().openContexts, 0u);
    service.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // The engine has one pattern file of the type (1 virus, 2 CRC) and version.
  void SetEngine(uint32_t type, uint32_t version) {
    const std::u16string prefix = type == 2 ? u"/p/qxsm$aux." : u"/p/zdr$sig.";
    engine->SetPatternFiles({{prefix + std::u16string(u"v"), version}});
  }
  int32_t Event(uint32_t eventID) {
    RTS_EventRecord record;
    std::memset(&record, 0, sizeof(record));
    record.uiEventID = eventID;
    return service->CallFunc(24101, &record, nullptr);
  }
  // The engine moves to the version and the host announces it.
  void PatternUpdate(uint32_t version, uint32_t type = 1) {
    SetEngine(type, version);
    EXPECT_EQ(Event(kEventPatternUpdate), rts::kOk);
  }

  // Functions 8 and 9 for a clean file scanned `count` times.
  void Record(const std::u16string& path, uint32_t count = 1) {
    Request scan(path);
    EXPECT_EQ(service->CallFunc(8, &scan.raw, &scan.node), rts::kOk);
    scan.node.bCacheResult = 1;
    scan.node.uiCountOfVirusScan = count;
    EXPECT_EQ(service->CallFunc(9, &scan.raw, &scan.node), rts::kOk);
  }
  // Function 8: the node as the dispatcher left it.
  _tarn_rts_cachenode Lookup(const std::u16string& path) {
    Request scan(path);
    EXPECT_EQ(service->CallFunc(8, &scan.raw, &scan.node), rts::kOk);
    return scan.node;
  }
  bool HasRecord(const std::u16string& path) { return Lookup(path).iCacheRC == 2; }
  void WriteCacheFile() { std::ofstream(cacheFile) << "snapshot"; }
  bool CacheFileExists() const { return std::filesystem::exists(cacheFile); }

  struct Request {
    explicit Request(std::u16string p) : path(std::move(p)) {
      std::memset(&raw, 0, sizeof(raw));
      std::memset(&node, 0, sizeof(node));
      raw.pszFullPath = path.c_str();
      raw.uiFullPathLength = static_cast<uint32_t>(path.size());
    }
    std::u16string path;
    RTS_FileRequest raw;
    _tarn_rts_cachenode node;
  };

  // The records written whatever the level stay out of the test output.
  tarnref::LogCapture quiet;
  std::filesystem::path folder;
  std::filesystem::path cacheFile;
  tarnref::Organizer organizer;
  std::shared_ptr<tarnref::CoreScanManager> engine;
  std::unique_ptr<IRTSCacheInterface> service;
};

}  // namespace rtstest
