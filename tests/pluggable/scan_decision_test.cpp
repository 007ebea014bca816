// The scan decision in threshold mode: releases since a record's scan against the
// allowance for its scan count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pattern_service_fixture.h"
#include "tarnref/log.h"

namespace rtstest {
namespace {

// One row is one record. Since the engine ends at version 20, the releases since its scan are 20
// minus version, and scanNeeded is the answer expected for that distance and count.
struct Scanned {
  std::u16string path;
  uint32_t version;  // the engine's version when it was recorded; 0: threshold mode was off
  uint32_t count;
  bool scanNeeded;  // once the engine is at version 20
};

// Default thresholds, history capacity 15, versions 1 to 20 announced: 6 to 20 remain.
const std::vector<Scanned> kScanned = {
    {u"c:\\v20-c0.exe", 20, 0, false},     {u"c:\\v19-c5.exe", 19, 5, true},
    {u"c:\\v19-c6.exe", 19, 6, false},     {u"c:\\v18-c10.exe", 18, 10, true},
    {u"c:\\v18-c11.exe", 18, 11, false},   {u"c:\\v17-c15.exe", 17, 15, true},
    {u"c:\\v17-c16.exe", 17, 16, false},   {u"c:\\v6-c16.exe", 6, 16, false},
    {u"c:\\v5-c16.exe", 5, 16, true},      {u"c:\\v1-c4000000000.exe", 1, 4000000000u, true},
    {u"c:\\off-c1000.exe", 0, 1000, true},
};

// The rows sit on both sides of each allowance. At one release, count 5 is allowed 0 and must be
// scanned, while count 6 is allowed 1 and is spared. At 14 releases, count 16 is still spared; at
// 15 it is not.
class ScanDecision : public ::testing::Test {
 protected:
  // The last pair allows 14 releases, so the capacity becomes 14 + 1 = 15: the current version and
  // the 14 before it.
  void SetUp() override {
    ASSERT_TRUE(s.service->Thresholds().AddThresholdsWithString(u"5, 0; 10, 1; 15, 2; -1, 14"));
    s.service->HistoricalVersions().SetCapacity(s.service->Thresholds().GetLastAllowedVerDiff() + 1);
    ASSERT_EQ(s.service->HistoricalVersions().GetCapacity(), 15u);
    for (const Scanned& file : kScanned) {
      // Rows with version 0 are recorded with threshold mode off, which stamps them 0. The mode is
      // switched back on before the versions are announced.
      if (file.version != 0) continue;
      s.service->CacheContextForTest().bThresholdMode = false;
      s.Record(file.path, file.count);
      s.service->CacheContextForTest().bThresholdMode = true;
    }
    for (uint32_t version = 1; version <= 20; ++version) {
      // The update must come before the records of that round, because a record is stamped with
      // the version current at that moment.
      s.PatternUpdate(version);
      for (const Scanned& file : kScanned) {
        if (file.version == version) s.Record(file.path, file.count);
      }
    }
  }

  PatternService s;
};

// A record past its allowance is still found, so state 2 is expected for all rows; only
// bScanNeeded tells them apart.
TEST_F(ScanDecision, ThresholdModeWeighsReleasesAgainstScanCount) {
  for (const Scanned& file : kScanned) {
    const _tarn_rts_cachenode node = s.Lookup(file.path);
    EXPECT_EQ(node.iCacheRC, 2u);
    EXPECT_EQ(node.uiLastScanPatternVer, file.version);
    EXPECT_EQ(node.bScanNeeded, file.scanNeeded ? 1 : 0) << std::string(file.path.begin(), file.path.end());
  }
}

TEST_F(ScanDecision, ThresholdModeOffTrustsEveryValidRecord) {
  s.service->CacheContextForTest().bThresholdMode = false;
  tarnref::SetLogLevels("2");
  tarnref::LogCapture capture;
  for (const Scanned& file : kScanned) EXPECT_EQ(s.Lookup(file.path).bScanNeeded, 0);
  // With the mode off the message is the bare text, without versions or counts, once for each of
  // the 11 lookups, even for the record stamped 0.
  EXPECT_EQ(capture.Texts(), std::vector<std::u16string>(kScanned.size(), u"hit realtime scan cache"));
  tarnref::ClearLogLevels();
}

TEST_F(ScanDecision, HitsAreLoggedAtLevelOneAndMissesNotAtAll) {
  tarnref::SetLogLevels("1");
  tarnref::LogCapture capture;
  EXPECT_EQ(s.Lookup(u"c:\\v6-c16.exe").bScanNeeded, 0);
  // This record exists but is 15 releases old, so it counts as a miss and logs nothing, just like
  // the path never seen.
  EXPECT_EQ(s.Lookup(u"c:\\v5-c16.exe").bScanNeeded, 1);
  EXPECT_EQ(s.Lookup(u"c:\\never-seen.exe").bScanNeeded, 1);
  const std::vector<tarnref::LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 1u);
  EXPECT_EQ(entries[0].file, u"rtsCacheUtil");
  // VerDiff is 20 - 6 = 14, written 0xe, and the count 16 is written 0x10. The path appears in its
  // upper-cased form.
  EXPECT_EQ(
      entries[0].text,
      u"hit realtime scan cache. LastPatternVer = 0x6 VerDiff = 0xe CountOfVirusScan = 0x10 Path = C:\\V6-C16.EXE");
  tarnref::ClearLogLevels();
}

TEST_F(ScanDecision, RecordsTakeTheEngineVersionOnlyInThresholdMode) {
  s.Record(u"c:\\new.exe", 1);
  EXPECT_EQ(s.Lookup(u"c:\\new.exe").uiLastScanPatternVer, 20u);
  EXPECT_EQ(s.Lookup(u"c:\\new.exe").bScanNeeded, 0);
  // Recording the same path again with the mode off replaces the stamp 20 with 0, so the old
  // version does not linger.
  s.service->CacheContextForTest().bThresholdMode = false;
  s.Record(u"c:\\new.exe", 1);
  EXPECT_EQ(s.Lookup(u"c:\\new.exe").uiLastScanPatternVer, 0u);
}

}  // namespace
}  // namespace rtstest
