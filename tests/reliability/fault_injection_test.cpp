// Injected faults, each with the code and the messages it must give, after which the
// cache keeps serving: the records made before are still answered for (unless the
// fault's own rule empties the store), new ones are made, and a save then succeeds.
// The module runs as the host starts it, with the entry points built into this
// program, so that the platform layer's fault seam is the one the plug-in consults.
// (A missing SQLite library is the CRC index's own test: sqlite_library_test.)
#include <gtest/gtest.h>

#include <boost/pool/pool.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/alloc_fault.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "pluggable/plugin_exports.h"
#include "pluggable/plugin_identity.h"
#include "rtscache/rtscache_ids.h"
#include "support/installed_folder.h"
#include "support/plugin_settings.h"
#include "support/service_requests.h"
#include "support/store/store_expect.h"
#include "tarnref/config_service.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/install.h"
#include "tarnref/log.h"
#include "tarnref/organizer.h"

namespace reltest {
namespace {

using platform::fault::AllocSite;
using platform::fault::FileOp;

constexpr char16_t kRealtime[] = u"Plugin Realtime Cache";
constexpr char16_t kCommonCache[] = u"Plugin Common Cache";
constexpr char16_t kCoreScan[] = u"Core Scan Manager";
constexpr uint32_t kNotifyStarted = 4106;
constexpr uint32_t kNotifyStop = 4104;

const std::u16string kKeptA = u"c:\\app\\before-a.exe";
const std::u16string kKeptB = u"d:\\data\\before-b.doc";

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string Hex(uint32_t value) {
  std::u16string digits;
  for (; value != 0; value >>= 4) digits.insert(digits.begin(), u"0123456789abcdef"[value & 0xF]);
  return u"0x" + (digits.empty() ? u"0" : digits);
}

// A message a fault must give: its level, module and the start of its text (system
// error codes, which differ between the platforms, are left out).
struct Expected {
  uint32_t level;
  const char16_t* module;
  std::u16string textStart;
};

// The host's organizer with its configuration service and core scan manager. The
// module keeps the first organizer table it is given for the life of the process, so
// every test uses this one and resets its services.
struct Host {
  Host() : config(tarnref::AddConfigService(organizer)), engine(tarnref::AddCoreScanManager(organizer)) {}
  tarnref::Organizer organizer;
  std::shared_ptr<tarnref::ConfigService> config;
  std::shared_ptr<tarnref::CoreScanManager> engine;
};

Host& TheHost() {
  static Host* host = new Host();
  return *host;
}

// The module started by the host; the cache file lives under a fresh installation folder.
class FaultTest : public ::testing::Test {
 public:
  FaultTest() : organizer(TheHost().organizer), config(TheHost().config), engine(TheHost().engine) {}

  void SetUp() override {
    tarnref::SetLogLevels("3");
    for (const PluginInterfaceID id : {tarnref::ConfigService::kId, tarnref::kCoreScanManagerId}) {
      organizer.SetPresent(id, true);
      organizer.SetRefusal(id, std::nullopt);
    }
    config->Clear();
    rtstest::SetShippedSettings(*config);
    config->SetValue(RTS_CFG_THRESHOLD_MODE_ENABLE, true);
    engine->SetInitResult(0);
    engine->SetPatternFiles({{u"c:\\engine\\zdr$sig.100", 100}});
  }
  void TearDown() override {
    platform::fault::ClearAll();
    if (started) {
      Plugin_Interface_OnNotify(kNotifyStop, 0, nullptr);
      Plugin_Interface_PreUninitialize();
      EXPECT_EQ(Plugin_Interface_Uninitialize(), rts::kOk);
    }
    tarnref::ClearLogLevels();
  }

  void Start() {
    ASSERT_EQ(Plugin_Interface_Initialize(organizer.Table()), rts::kOk);
    EXPECT_EQ(Plugin_Interface_PostInitialize(), rts::kOk) << "start-up goes on whatever failed";
    started = true;
    Plugin_Interface_OnNotify(kNotifyStarted, 0, nullptr);
    service = static_cast<IRTSCacheInterface*>(Plugin_Interface_QueryInterface(rts::kInterfaceID));
    ASSERT_NE(service, nullptr);
  }
  // Started, with two records and a cache file holding them.
  void StartWithSavedCache() {
    Start();
    ASSERT_EQ(Record(*service, kKeptA, 3), rts::kOk);
    ASSERT_EQ(Record(*service, kKeptB, 1, 1), rts::kOk);
    ASSERT_EQ(service->SerializeCache(), rts::kOk);
    savedFile = FileBytes(CacheFile());
    ASSERT_FALSE(savedFile.empty());
    capture.Clear();
  }
  // The file as the system names it ('\\' separators mapped).
  std::filesystem::path CacheFile() const { return platform::NativePath(CachePath()); }
  // Files a save left beside the cache file under a name of its own ("Cache.dat.*.tmp").
  int TemporaryFiles() const {
    int count = 0;
    const std::string prefix = CacheFile().filename().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(CacheFile().parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".tmp") ++count;
    }
    return count;
  }
  std::u16string CachePath() const { return service->CacheContextForTest().strCacheFilePath; }
  // The log names the cache file as the system opens it.
  std::u16string LoggedPath() const { return CacheFile().u16string(); }
  size_t StoredRecords() {
    RTS_CacheContext& ctx = service->CacheContextForTest();
    size_t records = 0;
    for (int t = 0; t < kRtsTableCount; ++t) {
      CLockGuard guard(ctx.Tables[t].Lock);
      if (ctx.Tables[t].Table() != nullptr) records += ctx.Tables[t].Table()->items;
    }
    return records;
  }

  void ExpectMessages(const std::vector<Expected>& expected) {
    const std::vector<tarnref::LogEntry> entries = capture.Entries();
    for (const Expected& e : expected) {
      bool found = false;
      for (const tarnref::LogEntry& entry : entries) {
        found = found || (entry.level == e.level && entry.module == e.module && entry.text.rfind(e.textStart, 0) == 0);
      }
      EXPECT_TRUE(found) << "no level-" << e.level << " message starting with "
                         << std::string(e.textStart.begin(), e.textStart.end());
    }
  }

  // The cache keeps serving: what it held is still answered for (when kept), a new
  // record is made and found, a save succeeds, and the store is sound.
  void ExpectServing(bool recordsKept) {
    platform::fault::ClearAll();
    if (recordsKept) {
      EXPECT_EQ(Lookup(*service, kKeptA).iCacheRC, kRtsStateValid);
      EXPECT_EQ(Lookup(*service, kKeptA).uiCountOfVirusScan, 3u);
      EXPECT_EQ(Lookup(*service, kKeptB).iCacheRC, kRtsStateValid);
    }
    const std::u16string fresh = u"e:\\after\\the-fault.dll";
    EXPECT_EQ(Record(*service, fresh, 2), rts::kOk);
    const _tarn_rts_cachenode node = Lookup(*service, fresh);
    EXPECT_EQ(node.iCacheRC, kRtsStateValid);
    EXPECT_EQ(node.bScanNeeded, 0);
    EXPECT_EQ(service->SerializeCache(), rts::kOk);
    EXPECT_EQ(service->ProcessingItemCount(), 0);
    rtstest::ExpectStoreInvariants(service->CacheContextForTest());
    rtstest::ExpectEveryRecordFindable(service->CacheContextForTest());
  }

  rtstest::InstalledFolder temp{"rtscache-faults"};
  const std::filesystem::path install = temp.Path();
  tarnref::LogCapture capture;
  tarnref::Organizer& organizer;
  std::shared_ptr<tarnref::ConfigService> config;
  std::shared_ptr<tarnref::CoreScanManager> engine;
  IRTSCacheInterface* service = nullptr;
  bool started = false;
  std::string savedFile;
};

// Faults while the cache runs: record creation and saving.
struct RunningFault {
  const char* name;
  std::function<void()> inject;
  std::function<int32_t(FaultTest&)> act;
  int32_t code;
  std::function<std::vector<Expected>(FaultTest&)> messages;
};

const std::vector<RunningFault> kRunningFaults = {
    {"PoolExhaustedOnScanResult", [] { platform::fault::FailNextAllocation(AllocSite::kRecordPool); },
     [](FaultTest& t) { return Record(*t.service, u"c:\\new\\file.exe", 1); }, rts::kErrCreateOrWrite,
     [](FaultTest&) {
       return std::vector<Expected>{{5, kRealtime, u"Allocate data record failed"},
                                    {3, kRealtime, u"Create record failed on full file name"}};
     }},
    {"PoolExhaustedOnFileCopyResult", [] { platform::fault::FailNextAllocation(AllocSite::kRecordPool); },
     [](FaultTest& t) {
       FileCall call(u"c:\\new\\file.exe", u"file.exe");
       EXPECT_EQ(t.service->CallFunc(10, &call.request, &call.node), rts::kOk);
       call.node.bCacheResult = 1;
       return t.service->CallFunc(11, &call.request, &call.node);
     },
     rts::kErrCreateOrWrite,
     [](FaultTest&) {
       return std::vector<Expected>{{3, kRealtime, u"Create record failed on base file name"}};
     }},
    {"DiskFullOnSave", [] { platform::fault::FailNext(FileOp::kWrite); },
     [](FaultTest& t) { return t.service->SerializeCache(); }, rts::kErrCreateOrWrite,
     [](FaultTest& t) {
       return std::vector<Expected>{
           {5, kRealtime, u"Write data failed. path=" + t.LoggedPath() + u" err="},
           {3, kRealtime, u"Failed to serialize cache to file=" + t.LoggedPath() + u" err=0xe0ff000c"}};
     }},
    {"RenameFailsOnSave", [] { platform::fault::FailNext(FileOp::kReplace); },
     [](FaultTest& t) { return t.service->SerializeCache(); }, rts::kErrCreateOrWrite,
     [](FaultTest& t) {
       return std::vector<Expected>{
           {5, kRealtime, u"MoveFile Fails. src=" + t.LoggedPath() + u"."},
           {3, kRealtime, u"Failed to serialize cache to file=" + t.LoggedPath() + u" err=0xe0ff000c"}};
     }},
    {"NoMemoryForTheSnapshotImage", [] { platform::fault::FailNextAllocation(AllocSite::kSnapshotImage, 1000); },
     [](FaultTest& t) { return t.service->SerializeCache(); }, rts::kErrCreateOrWrite,
     [](FaultTest& t) {
       return std::vector<Expected>{{5, kRealtime, u"Serialize stream failed. path=" + t.LoggedPath() + u" size="}};
     }},
};

void PrintTo(const RunningFault& fault, std::ostream* out) { *out << fault.name; }

class RunningFaultTest : public FaultTest, public ::testing::WithParamInterface<RunningFault> {};

TEST_P(RunningFaultTest, GivesItsCodeAndMessagesKeepsTheCacheFileAndServes) {
  const RunningFault& fault = GetParam();
  StartWithSavedCache();
  fault.inject();
  EXPECT_EQ(fault.act(*this), fault.code);
  ExpectMessages(fault.messages(*this));
  EXPECT_EQ(FileBytes(CacheFile()), savedFile) << "the last good cache file stays";
  EXPECT_EQ(TemporaryFiles(), 0);
  ExpectServing(true);
}

INSTANTIATE_TEST_SUITE_P(Faults, RunningFaultTest, ::testing::ValuesIn(kRunningFaults),
                         [](const ::testing::TestParamInfo<RunningFault>& info) {
                           return std::string(info.param.name);
                         });

// The first save too goes through the temporary file: cut short, it leaves no cache
// file at all, never part of one.
TEST_F(FaultTest, FirstSaveThatCannotBeCompletedLeavesNoCacheFile) {
  Start();
  ASSERT_EQ(Record(*service, kKeptA, 3), rts::kOk);
  ASSERT_EQ(Record(*service, kKeptB, 1, 1), rts::kOk);
  ASSERT_FALSE(std::filesystem::exists(CacheFile()));
  platform::fault::FailNext(FileOp::kReplace);
  EXPECT_EQ(service->SerializeCache(), rts::kErrCreateOrWrite);
  ExpectMessages({{5, kRealtime, u"MoveFile Fails. src=" + LoggedPath() + u"."}});
  EXPECT_FALSE(std::filesystem::exists(CacheFile()));
  EXPECT_EQ(TemporaryFiles(), 0);
  ExpectServing(true);
}

// Faults while the cache file is loaded into an empty store.
struct LoadFault {
  const char* name;
  std::function<void()> inject;
  int32_t code;
  bool fileKept;
  std::function<std::vector<Expected>(FaultTest&)> messages;
};

const std::vector<LoadFault> kLoadFaults = {
    {"NoMemoryForTheFileBuffer", [] { platform::fault::FailNextAllocation(AllocSite::kFileBuffer); },
     rts::kErrCacheFileDecrypt, true,
     [](FaultTest& t) {
       return std::vector<Expected>{
           {5, kRealtime, u"Read file failed. file=" + t.LoggedPath()},
           {5, kCommonCache, u"Decrypt data failed. path=" + t.LoggedPath()},
           {3, kRealtime, u"Failed to deserialize cache from file=" + t.LoggedPath() + u" err=0xe0ff0009"}};
     }},
    {"PoolExhaustedWhileLoading", [] { platform::fault::FailNextAllocation(AllocSite::kRecordPool); },
     rts::kErrNoMemory, false,
     [](FaultTest&) {
       return std::vector<Expected>{{5, kRealtime, u"Allocate data record failed"},
                                    {5, kRealtime, u"StreamDeserialize failed. asRet=0xe0190016"}};
     }},
    {"ShortRead", [] { platform::fault::FailNext(FileOp::kRead); }, rts::kErrCacheFileDecrypt, true,
     [](FaultTest& t) {
       return std::vector<Expected>{{5, kRealtime, u"Read file failed. file=" + t.LoggedPath()},
                                    {5, kCommonCache, u"Decrypt data failed. path=" + t.LoggedPath()}};
     }},
    {"CannotOpen", [] { platform::fault::FailNext(FileOp::kOpenRead); }, rts::kErrCacheFileOpen, true,
     [](FaultTest& t) {
       return std::vector<Expected>{
           {3, kRealtime, u"Open file for deserialize failed. file=" + t.LoggedPath() + u" err="}};
     }},
};

void PrintTo(const LoadFault& fault, std::ostream* out) { *out << fault.name; }

class LoadFaultTest : public FaultTest, public ::testing::WithParamInterface<LoadFault> {};

TEST_P(LoadFaultTest, GivesItsCodeAndMessagesLeavesNoPartialStoreAndServes) {
  const LoadFault& fault = GetParam();
  StartWithSavedCache();
  CRTSCacheUtil util;
  util.FreeCacheTable(service->CacheContextForTest(), false);
  ASSERT_EQ(StoredRecords(), 0u);
  fault.inject();
  EXPECT_EQ(service->DeserializeCache(false), fault.code);
  ExpectMessages(fault.messages(*this));
  EXPECT_EQ(StoredRecords(), 0u) << "nothing of the file, or all of it";
  EXPECT_EQ(std::filesystem::exists(CacheFile()), fault.fileKept);
  if (fault.fileKept) {
    EXPECT_EQ(FileBytes(CacheFile()), savedFile);
  }
  ExpectServing(false);
  // Without the fault the same file loads whole.
  if (fault.fileKept) {
    util.FreeCacheTable(service->CacheContextForTest(), false);
    EXPECT_EQ(service->DeserializeCache(false), rts::kOk);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, LoadFaultTest, ::testing::ValuesIn(kLoadFaults),
                         [](const ::testing::TestParamInfo<LoadFault>& info) { return std::string(info.param.name); });

// Host services that fail while the module starts: start-up goes on, and the cache
// serves with what it has.
struct StartUpFault {
  const char* name;
  std::function<void(FaultTest&)> inject;
  std::function<std::vector<Expected>()> messages;
  bool settingsApplied;  // false: the constructors' values stay (threshold mode off)
  uint32_t patternType;
};

const std::vector<StartUpFault> kStartUpFaults = {
    {"ConfigurationServiceRefuses", [](FaultTest& t) { t.organizer.SetRefusal(tarnref::ConfigService::kId, -23); },
     [] {
       return std::vector<Expected>{
           {3, kRealtime, u"IRTSCacheInterface::LoadSystemConfig: Fail to load configuration"},
           {3, kRealtime,
            u"Load RealTime Scan cache config from SystemConfig failed ." + Hex(RTS_ERR_NOT_INITIALIZED)}};
     },
     false, 0},
    {"ConfigurationServiceMissing", [](FaultTest& t) { t.organizer.SetPresent(tarnref::ConfigService::kId, false); },
     [] {
       return std::vector<Expected>{
           {3, kRealtime,
            u"Load RealTime Scan cache config from SystemConfig failed ." + Hex(RTS_ERR_NOT_INITIALIZED)}};
     },
     false, 0},
    {"CoreScanManagerInitFails", [](FaultTest& t) { t.engine->SetInitResult(-5); },
     [] {
       return std::vector<Expected>{{5, kCoreScan, u"failed to init quarn, Error code: 0xfffffffb"}};
     },
     true, 0},
    {"CoreScanManagerListsNothing", [](FaultTest& t) { t.engine->SetPatternFiles({}); },
     [] { return std::vector<Expected>{}; }, true, 0},
    {"CoreScanManagerMissing", [](FaultTest& t) { t.organizer.SetPresent(tarnref::kCoreScanManagerId, false); },
     [] { return std::vector<Expected>{}; }, true, 0},
};

void PrintTo(const StartUpFault& fault, std::ostream* out) { *out << fault.name; }

class StartUpFaultTest : public FaultTest, public ::testing::WithParamInterface<StartUpFault> {};

TEST_P(StartUpFaultTest, StartUpGoesOnAndTheCacheServes) {
  const StartUpFault& fault = GetParam();
  fault.inject(*this);
  Start();
  ExpectMessages(fault.messages());
  RTS_CacheContext& ctx = service->CacheContextForTest();
  EXPECT_EQ(ctx.bThresholdMode.load(), fault.settingsApplied);
  EXPECT_EQ(ctx.uiPatternType.load(), fault.patternType);
  EXPECT_EQ(service->PatternInfo().PatternVersion(), 0u);
  ASSERT_EQ(Record(*service, kKeptA, 3), rts::kOk);
  ASSERT_EQ(Record(*service, kKeptB, 1, 1), rts::kOk);
  ExpectServing(true);
  // The saved cache is loaded by the next start under the same faults.
  Plugin_Interface_OnNotify(kNotifyStop, 0, nullptr);
  Plugin_Interface_PreUninitialize();
  ASSERT_EQ(Plugin_Interface_Uninitialize(), rts::kOk);
  started = false;
  Start();
  EXPECT_EQ(Lookup(*service, kKeptA).iCacheRC, kRtsStateValid);
}

INSTANTIATE_TEST_SUITE_P(Faults, StartUpFaultTest, ::testing::ValuesIn(kStartUpFaults),
                         [](const ::testing::TestParamInfo<StartUpFault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace reltest
