// Pattern updates and rollbacks announced by the host, with the reference core scan
// manager listing a pattern folder on disk, through the exports only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "pluggable/rts_cache_interface.h"
#include "rtscache/rtscache_results.h"
#include "support/plugin_host.h"
#include "support/plugin_settings.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/install.h"
#include "tarnref/log.h"

namespace rtstest {
namespace {

constexpr int32_t kOk = RTS_OK;

class PatternUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Configure();
    ASSERT_EQ(host.Start(), kOk);
    host.Run();
    // Until the configuration service supplies them: threshold mode on, virus pattern.
    service = host.ServiceForTest();
    ASSERT_NE(service, nullptr);
    service->CacheContextForTest().bThresholdMode = true;
    service->CacheContextForTest().uiPatternType = 1;
  }
  virtual void Configure() {}
  void TearDown() override {
    host.Stop();
    EXPECT_EQ(engine->Stats().openContexts, 0u);
  }

  // The engine's pattern folder holds the one pattern file of this version (by default
  // the virus pattern), and the host announces the update.
  void PatternUpdate(uint32_t version, const std::string& prefix = "zdr$sig.") {
    engine.WritePattern(version, prefix);
    ASSERT_EQ(host.Organizer().DeliverEvent(RTS_EVENT_PATTERN_UPDATE), kOk);
    ASSERT_EQ(service->PatternInfo().PatternVersion(), version);
  }
  _tarn_rts_cachenode Lookup(const std::u16string& path) {
    FileCall scan(path);
    EXPECT_EQ(host.Call(8, &scan.request, &scan.node), kOk);
    return scan.node;
  }
  std::filesystem::path CacheFile() const { return install.Path() / "backup" / "30004" / "Cache.dat"; }
  void WriteCacheFile() { std::ofstream(CacheFile()) << "snapshot"; }

  InstalledFolder install;
  // The records written whatever the level stay out of the test output.
  tarnref::LogCapture quiet;
  PluginHost host;
  PatternEngine engine{host};
  IRTSCacheInterface* service = nullptr;
};

TEST_F(PatternUpdateTest, NewerVersionKeepsTheCache) {
  PatternUpdate(100);
  ScanAndRecord(host, u"c:\\app\\tool.exe", true);
  WriteCacheFile();
  PatternUpdate(101);
  const _tarn_rts_cachenode node = Lookup(u"c:\\app\\tool.exe");
  EXPECT_EQ(node.iCacheRC, 2u);
  EXPECT_EQ(node.uiLastScanPatternVer, 100u);
  EXPECT_TRUE(std::filesystem::exists(CacheFile()));
  EXPECT_EQ(engine->Stats().inits, engine->Stats().uninits);
}

TEST_F(PatternUpdateTest, RollbackPurgesAndRestartsTheHistory) {
  PatternUpdate(100);
  PatternUpdate(101);
  ScanAndRecord(host, u"c:\\app\\tool.exe", true);
  WriteCacheFile();
  PatternUpdate(99);
  EXPECT_EQ(Lookup(u"c:\\app\\tool.exe").iCacheRC, 1u);
  EXPECT_FALSE(std::filesystem::exists(CacheFile()));

  // The history now starts at 99: 100 is newer, not another rollback below 101.
  ScanAndRecord(host, u"c:\\app\\next.exe", true);
  tarnref::SetLogLevels("Plugin Realtime Cache=2");
  tarnref::LogCapture capture;
  PatternUpdate(100);
  tarnref::ClearLogLevels();
  const _tarn_rts_cachenode node = Lookup(u"c:\\app\\next.exe");
  EXPECT_EQ(node.iCacheRC, 2u);
  EXPECT_EQ(node.uiLastScanPatternVer, 99u);
  const auto texts = capture.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"RecordPatternVersion 0x64"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), u"EmptyCacheData successful"), texts.end());
}

TEST_F(PatternUpdateTest, ThresholdModeRescansOldRecords) {
  // No thresholds are configured here: every scan count allows a difference of 0.
  PatternUpdate(100);
  ScanAndRecord(host, u"c:\\app\\tool.exe", true, 20);
  EXPECT_EQ(ScanNeeded(host, u"c:\\app\\tool.exe"), 0) << "scanned under the newest version";
  PatternUpdate(101);
  EXPECT_EQ(ScanNeeded(host, u"c:\\app\\tool.exe"), 1) << "one release past an allowance of 0";
  ScanAndRecord(host, u"c:\\app\\tool.exe", true, 21);
  EXPECT_EQ(ScanNeeded(host, u"c:\\app\\tool.exe"), 0);

  // Fifteen releases later 101 has left the history of 15 versions.
  for (uint32_t version = 102; version <= 116; ++version) PatternUpdate(version);
  const _tarn_rts_cachenode node = Lookup(u"c:\\app\\tool.exe");
  EXPECT_EQ(node.iCacheRC, 2u);
  EXPECT_EQ(node.uiLastScanPatternVer, 101u);
  EXPECT_EQ(node.bScanNeeded, 1);
}

// Started on the virus pattern with the default thresholds.
class PatternTypeChangeTest : public PatternUpdateTest {
 protected:
  void Configure() override {
    host.Config().SetValue(kThresholdMode, true);
    host.Config().SetValue(kThresholds, std::u16string(u"5, 0; 10, 1; 15, 2; -1, 14"));
    engine.WritePattern(100);
  }
};

TEST_F(PatternTypeChangeTest, PurgesOnceEachWay) {
  PatternUpdate(100);
  ScanAndRecord(host, u"c:\\app\\old.exe", true, 8);
  PatternUpdate(200, "qxsm$aux.");
  EXPECT_EQ(Lookup(u"c:\\app\\old.exe").iCacheRC, 1u)
      << "a verdict of the virus pattern says nothing of the CRC pattern";

  // Later releases of the CRC pattern are counted like any other.
  ScanAndRecord(host, u"c:\\app\\tool.exe", true, 8);
  PatternUpdate(201, "qxsm$aux.");
  EXPECT_EQ(Lookup(u"c:\\app\\tool.exe").iCacheRC, 2u) << "no type change on this update";
  EXPECT_EQ(ScanNeeded(host, u"c:\\app\\tool.exe"), 0) << "eight scans allow one release";

  // Back to the virus pattern: its version is above the CRC pattern's, yet the records
  // were made by the CRC pattern only.
  ScanAndRecord(host, u"c:\\app\\tool.exe", true, 9);
  EXPECT_EQ(Lookup(u"c:\\app\\tool.exe").uiLastScanPatternVer, 201u);
  PatternUpdate(202);
  EXPECT_EQ(Lookup(u"c:\\app\\tool.exe").iCacheRC, 1u) << "the type went back to the one of the start";
  EXPECT_EQ(ScanNeeded(host, u"c:\\app\\tool.exe"), 1);
  ScanAndRecord(host, u"c:\\app\\tool.exe", true, 10);
  PatternUpdate(203);
  EXPECT_EQ(ScanNeeded(host, u"c:\\app\\tool.exe"), 0) << "the virus pattern's releases are counted again";
}

TEST_F(PatternUpdateTest, EngineAbsentOrFailingKeepsTheVersion) {
  PatternUpdate(100);
  ScanAndRecord(host, u"c:\\app\\tool.exe", true);
  host.Organizer().SetPresent(tarnref::kCoreScanManagerId, false);
  std::filesystem::rename(engine.Folder() / "zdr$sig.100", engine.Folder() / "zdr$sig.99");
  EXPECT_EQ(host.Organizer().DeliverEvent(RTS_EVENT_PATTERN_UPDATE), kOk);
  host.Organizer().SetPresent(tarnref::kCoreScanManagerId, true);
  engine->SetInitResult(-1);
  EXPECT_EQ(host.Organizer().DeliverEvent(RTS_EVENT_PATTERN_UPDATE), kOk);
  EXPECT_EQ(service->PatternInfo().PatternVersion(), 100u);
  EXPECT_EQ(Lookup(u"c:\\app\\tool.exe").iCacheRC, 2u) << "no answer from the engine is no rollback";
}

}  // namespace
}  // namespace rtstest
