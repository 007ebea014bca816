// A started service object whose organizer has the reference core scan manager, with
// threshold mode on, for tests of the pattern-update policy and the scan decision.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "pluggable/rts_cache_interface.h"
#include "support/file_call.h"
#include "support/store/store_expect.h"
#include "support/temp_folder.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/log.h"
#include "tarnref/organizer.h"

namespace rtstest {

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
    cacheFile = folder / "Cache.dat";
    engine = tarnref::AddCoreScanManager(organizer);
    service = std::make_unique<IRTSCacheInterface>(organizer.Table());
    EXPECT_EQ(service->Init(cacheFile.u16string()), 1);
    service->SetRunningFlag(true);
    service->CacheContextForTest().bThresholdMode = true;
    service->CacheContextForTest().uiPatternType = 1;
  }
  ~PatternService() {
    rtstest::ExpectStoreInvariants(service->CacheContextForTest());
    EXPECT_EQ(engine->Stats().openContexts, 0u);
    service.reset();
  }

  // The engine has one pattern file of the type (1 virus, 2 CRC) and version.
  void SetEngine(uint32_t type, uint32_t version) {
    const std::u16string prefix = type == 2 ? u"/p/qxsm$aux." : u"/p/zdr$sig.";
    engine->SetPatternFiles({{prefix + std::u16string(u"v"), version}});
  }
  int32_t Event(uint32_t eventID) {
    RTS_EventRecord record = EventRecordFor(eventID);
    return service->CallFunc(RTS_FN_HOST_EVENT, &record, nullptr);
  }
  // The engine moves to the version and the host announces it.
  void PatternUpdate(uint32_t version, uint32_t type = 1) {
    SetEngine(type, version);
    EXPECT_EQ(Event(RTS_EVENT_PATTERN_UPDATE), rts::kOk);
  }

  // Functions 8 and 9 for a clean file scanned `count` times.
  void Record(const std::u16string& path, uint32_t count = 1) {
    FileCall scan(path);
    EXPECT_EQ(service->CallFunc(RTS_FN_SCAN_DECISION, &scan.request, &scan.node), rts::kOk);
    scan.node.bCacheResult = 1;
    scan.node.uiCountOfVirusScan = count;
    EXPECT_EQ(service->CallFunc(RTS_FN_RECORD_SCAN_RESULT, &scan.request, &scan.node), rts::kOk);
  }
  // Function 8: the node as the dispatcher left it.
  _tarn_rts_cachenode Lookup(const std::u16string& path) {
    FileCall scan(path);
    EXPECT_EQ(service->CallFunc(RTS_FN_SCAN_DECISION, &scan.request, &scan.node), rts::kOk);
    return scan.node;
  }
  bool HasRecord(const std::u16string& path) { return Lookup(path).iCacheRC == RTS_STATE_VALID; }
  void WriteCacheFile() { std::ofstream(cacheFile) << "snapshot"; }
  bool CacheFileExists() const { return std::filesystem::exists(cacheFile); }

  // The records written whatever the level stay out of the test output.
  tarnref::LogCapture quiet;
  TempFolder folder{"rtscache-pattern"};
  std::filesystem::path cacheFile;
  tarnref::Organizer organizer;
  std::shared_ptr<tarnref::CoreScanManager> engine;
  std::unique_ptr<IRTSCacheInterface> service;
};

}  // namespace rtstest
