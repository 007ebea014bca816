// The service's save and load: its guards, the round trip through the cache file, and
// the pattern-version check of a load in threshold mode.
#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "rtscache/rtscache.h"
#include "support/pattern_service_fixture.h"
#include "support/persist_fixture.h"
#include "support/store/locked_read.h"

namespace persisttest {
namespace {

using rtstest::PatternService;

// Short names for the two refusals, so that the checks tell a service without Init from one whose
// serialize setting is off.
constexpr int32_t kCannotStart = RTS_ERR_CANNOT_START;
constexpr int32_t kDisabled = RTS_ERR_UNAVAILABLE;

// Level-3 log lines of the cache, on while the object lives.
struct CacheLogLevel {
  CacheLogLevel() { tarnref::SetLogLevels("Plugin Realtime Cache=3"); }
  ~CacheLogLevel() { tarnref::ClearLogLevels(); }
  // A copy's destructor would clear the levels while the first object still counts on them, so
  // copying is ruled out.
  CacheLogLevel(const CacheLogLevel&) = delete;
  CacheLogLevel& operator=(const CacheLogLevel&) = delete;
};

// A service not yet started, its cache file in a folder of its own, its log captured.
struct LoggedService {
  rtstest::TempFolder folder;
  // Built from folder, which therefore has to be declared first. Destruction runs the other way
  // round: the service goes before the capture and the levels, and the folder goes last.
  const std::filesystem::path cacheFile = folder / "Cache.dat";
  CacheLogLevel level;
  tarnref::LogCapture capture;
  IRTSCacheInterface service{nullptr};
};

TEST(ServicePersist, RefusedBeforeInitAndWhenDisabledWithoutTouchingTheFile) {
  LoggedService s;
  EXPECT_EQ(s.service.SerializeCache(), kCannotStart);
  EXPECT_EQ(s.service.DeserializeCache(false), kCannotStart);
  EXPECT_TRUE(HasText(s.capture, u"IRTSCacheInterface object does not initialize."));

  // Init answers 1 for success, not an RTS code. It has to succeed here, so that the refusals
  // below come from the setting alone.
  ASSERT_EQ(s.service.Init(s.cacheFile.u16string()), 1);
  s.service.SetSerializeEnabled(false);
  s.capture.Clear();
  EXPECT_EQ(s.service.SerializeCache(), kDisabled);
  EXPECT_FALSE(std::filesystem::exists(s.cacheFile)) << "no file is created";
  WriteFileBytes(s.cacheFile, "kept as it is");
  // The bytes alone would not show a rewrite with the same content, so the time stamp is compared
  // as well.
  const auto stamp = std::filesystem::last_write_time(s.cacheFile);
  EXPECT_EQ(s.service.SerializeCache(), kDisabled);
  EXPECT_EQ(s.service.DeserializeCache(true), kDisabled);
  EXPECT_EQ(ReadFileBytes(s.cacheFile), "kept as it is");
  EXPECT_EQ(std::filesystem::last_write_time(s.cacheFile), stamp);
  EXPECT_TRUE(HasText(s.capture, u"TARN_CFG_RT_CACHE_SERIALIZE_ENABLE config is not enable."));
}

TEST(ServicePersist, FailuresAreReportedWithThePathAndCode) {
  LoggedService s;
  ASSERT_EQ(s.service.Init(s.cacheFile.u16string()), 1);
  // Init has created no cache file, so the load already fails at opening. The same code,
  // 0xe0ff0008, is later expected from the save.
  EXPECT_EQ(s.service.DeserializeCache(false), RTS_ERR_CACHE_FILE_OPEN);
  EXPECT_TRUE(
      HasText(s.capture, u"Failed to deserialize cache from file=" + s.cacheFile.u16string() + u" err=0xe0ff0008"));
  WriteFileBytes(s.cacheFile, "old");
  // Armed after the old file is in place, so that the failure falls on the save's open and not on
  // the preparation.
  platform::fault::FailNext(platform::fault::FileOp::kOpenWrite);
  EXPECT_EQ(s.service.SerializeCache(), RTS_ERR_CACHE_FILE_OPEN);
  EXPECT_TRUE(HasText(s.capture, u"Failed to serialize cache to file=" + s.cacheFile.u16string() + u" err=0xe0ff0008"));
  // A save that cannot open its target must leave the previous cache file whole.
  EXPECT_EQ(ReadFileBytes(s.cacheFile), "old");
}

TEST(ServicePersist, ThresholdModeLoadChecksTheEnginesVersion) {
  struct Case {
    const char* name;
    uint32_t engineAtLoad;
    int32_t result;
    bool recordKept;
    bool fileKept;
    std::vector<uint32_t> history;
  };
  const std::vector<Case> cases = {
      {"same version", 200, RTS_OK, true, true, {200}},
      {"newer engine", 250, RTS_OK, true, true, {200, 250}},
      // Refused, then the rollback policy purges the store (deleting the file) and
      // restarts the history at the engine's version.
      {"older engine", 150, RTS_ERR_SNAPSHOT_MISMATCH, false, false, {150}},
  };
  // The first service saves one record and the history {200}, then goes out of scope. The second
  // has a cache file of its own, so the saved bytes are carried over by hand.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string saved;
    {
      PatternService first;
      first.SetEngine(1, 200);
      first.PatternUpdate(200);
      first.Record(u"C:\\APP\\TOOL.EXE");
      ASSERT_EQ(first.service->SerializeCache(), RTS_OK);
      saved = ReadFileBytes(first.cacheFile);
    }
    PatternService second;
    WriteFileBytes(second.cacheFile, saved);
    // Only the version differs between the two services. Against the stored 200, an engine at 200
    // adds nothing to the history, 250 is appended, and 150 is older and refused.
    second.SetEngine(1, c.engineAtLoad);
    EXPECT_EQ(second.service->DeserializeCache(false), c.result);
    EXPECT_EQ(second.HasRecord(u"C:\\APP\\TOOL.EXE"), c.recordKept);
    EXPECT_EQ(second.CacheFileExists(), c.fileKept);
    EXPECT_EQ(second.service->HistoricalVersions().GetVersions(), c.history);
  }
}

TEST(ServicePersist, SaveAndLoadThroughTheServiceObject) {
  rtstest::TempFolder folder;
  const auto cacheFile = folder / "Cache.dat";
  const std::vector<std::u16string> paths = {u"C:\\A.EXE", u"C:\\DIR\\B.DLL", u"D:\\C.SYS"};
  {
    tarnref::LogCapture quiet;
    IRTSCacheInterface writer(nullptr);
    ASSERT_EQ(writer.Init(cacheFile.u16string()), 1);
    for (const auto& p : paths) {
      rtstest::FileCall scan(p);
      ASSERT_EQ(writer.CallFunc(8, &scan.request, &scan.node), RTS_OK);
      scan.node.bCacheResult = 1;
      ASSERT_EQ(writer.CallFunc(9, &scan.request, &scan.node), RTS_OK);
    }
    ASSERT_EQ(writer.SerializeCache(), RTS_OK);
    ASSERT_EQ(writer.SerializeCache(), RTS_OK) << "a second save replaces the first";
    EXPECT_EQ(TemporaryFilesBeside(cacheFile), 0);
  }
  IRTSCacheInterface reader(nullptr);
  ASSERT_EQ(reader.Init(cacheFile.u16string()), 1);
  ASSERT_EQ(reader.DeserializeCache(false), RTS_OK);
  EXPECT_EQ(rtstest::TableItems(reader.CacheContextForTest().Tables[0]), paths.size());
  for (const auto& p : {u"c:\\a.exe", u"C:\\DIR\\B.DLL"}) {
    rtstest::FileCall scan(p);
    ASSERT_EQ(reader.CallFunc(8, &scan.request, &scan.node), RTS_OK);
    EXPECT_EQ(scan.node.iCacheRC, 2u);
    EXPECT_EQ(scan.node.bScanNeeded, 0u);
  }
  rtstest::ExpectStoreInvariants(reader.CacheContextForTest());
}

}  // namespace
}  // namespace persisttest
