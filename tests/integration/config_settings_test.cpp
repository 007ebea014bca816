// The eight settings from the host's configuration service: the start-up load, its
// all-or-nothing failure, and the configuration-change event, through the exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pluggable/rts_cache_interface.h"
#include "pluggable/store/cache_node.h"
#include "pluggable/store/hash_table.h"
#include "rtscache/rtscache_cachefile.h"
#include "rtscache/rtscache_ids.h"
#include "rtscache/rtscache_results.h"
#include "support/plugin_host.h"
#include "support/plugin_settings.h"
#include "tarn/tarn_msg.h"
#include "tarnref/config_service.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/install.h"
#include "tarnref/log.h"

namespace rtstest {
namespace {

// Runs the plug-in inside a test host whose configuration service, log and pattern engine the
// tests control. A test sets values in that service and calls Start, then reads what the plug-in
// did from its context, its log messages, its dump and the files on disk. Settings can arrive by
// two routes, the load at start-up and a change event sent later, and the tests show which
// settings each route applies. The service pointer is fetched by Start, so the helpers that read
// the context need a started host. A parameterized suite spoils one part of the load at a time and
// expects the shipped values to stay.
constexpr int32_t kOk = RTS_OK;
constexpr int32_t kUnavailable = RTS_ERR_UNAVAILABLE;

// The loaded plug-in's first table, read while no request runs: the table lock's functions
// are the library's own (not exported), so the test reads without.
const HashTable* FirstTable(RTS_CacheContext& ctx) RTS_NO_THREAD_SAFETY_ANALYSIS { return ctx.Tables[0].Table(); }

uint32_t FirstTableLimit(RTS_CacheContext& ctx) { return FirstTable(ctx)->bucketLimit; }

// Writes a number as the log does, so that expected messages can be built as text. The loop takes
// the lowest digit first and puts each new one in front: 300 gives c, then 2, then 1, hence 0x12c.
// Zero has no prefix and needs its own branch, because the loop would add no digit for it.
std::u16string Hex(uint32_t value) {
  if (value == 0) return u"0";
  std::u16string digits;
  for (; value != 0; value >>= 4) digits.insert(digits.begin(), u"0123456789abcdef"[value & 0xf]);
  return u"0x" + digits;
}

// The key hash of the record store (one at a time over the key's bytes and its
// terminator), to choose keys of one bucket without asking the plug-in millions of times;
// the bucket sizes the test reads tell whether it chose right.
uint32_t KeyHash(const std::u16string& key) {
  // The hash runs over the bytes as they lie in memory, two for each UTF-16 unit. c_str()
  // guarantees that the terminator, which is hashed too, can be read.
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.c_str());
  uint32_t h = 0;
  for (uint32_t i = 0; i < RtsKeyBytes(static_cast<uint32_t>(key.size())); ++i) {
    h += bytes[i];
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

// Reads in binary mode so that the \r\n line ends survive, which HistoryLine searches for. A file
// that cannot be opened gives an empty string, and the caller's comparison then fails.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ConfigSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tarnref::SetLogLevels("Plugin Realtime Cache=3");
    // The pattern must exist before the host starts, since the start-up load reads its version.
    // Versions in the tests therefore count up from 100.
    engine.WritePattern(100);
  }
  void TearDown() override { tarnref::ClearLogLevels(); }

  // Writes the new version first and then sends the event, because the plug-in is expected to find
  // the new pattern when the event arrives. One call stands for one release.
  void PatternUpdate(uint32_t version) {
    engine.WritePattern(version);
    ASSERT_EQ(host.Organizer().DeliverEvent(RTS_EVENT_PATTERN_UPDATE), kOk);
  }
  // Starts the host and fetches the service pointer afresh. A test that stops and starts again has
  // to come through here, because the pointer from the previous run is no longer valid. A failed
  // ASSERT leaves this helper only, not the test that called it.
  void Start() {
    ASSERT_EQ(host.Start(), kOk);
    host.Run();
    service = host.ServiceForTest();
    ASSERT_NE(service, nullptr);
  }
  // Functions 10 and 11 with a base name.
  std::pair<int32_t, int32_t> FileCopyCalls() {
    FileCall lookup(u"c:\\in\\copy.txt", u"copy.txt");
    const int32_t first = host.Call(10, &lookup.request, &lookup.node);
    // The record call reuses the node that the lookup filled and adds just the result. The
    // lookup's status is kept in a variable so that both statuses can be returned, whichever of
    // the two calls fails.
    lookup.node.bCacheResult = 1;
    return {first, host.Call(11, &lookup.request, &lookup.node)};
  }
  // The dump's line of pattern versions.
  std::string HistoryLine() {
    // Function 12 sends the dump to the test's own folder, and function 0 writes it. The old file
    // is removed in between, so a dump that wrote nothing gives the no-history text instead of the
    // versions of an earlier call.
    std::u16string folder = dumps.Path().u16string();
    EXPECT_EQ(host.Call(12, &folder[0], nullptr), kOk);
    std::filesystem::remove(dumps.Path() / "AllCacheRecord.txt");
    EXPECT_EQ(host.Call(0, nullptr, nullptr), kOk);
    const std::string report = ReadText(dumps.Path() / "AllCacheRecord.txt");
    const std::string label = "  Historical Pattern Ver: ";
    const size_t at = report.find(label);
    if (at == std::string::npos) return "<no history line>";
    return report.substr(at + label.size(), report.find("\r\n", at) - at - label.size());
  }
  std::vector<std::u16string> TextsStartingWith(const std::u16string& prefix) const {
    std::vector<std::u16string> found;
    for (const tarnref::LogEntry& entry : capture.Entries()) {
      // A text shorter than the prefix compares as unequal here, so no length check is needed.
      if (entry.text.compare(0, prefix.size(), prefix) == 0) found.push_back(entry.text);
    }
    return found;
  }
  // Every setting at a value other than its shipped one.
  void ConfigureAllChanged() { SetSettings(host.Config(), {false, 300, 7, 2500, 9, false, u"2, 1; -1, 5", true}); }
  // The settings the context holds as numbers.
  struct Applied {
    // The tests fill this struct by position. In {true, 9, 300, 7, 2500} the 9 is the bucket depth
    // and the 300 the time count, so a new or moved field means changing each of those lists.
    bool thresholdMode;
    uint32_t bucketDepth;
    uint32_t timeCount;
    uint32_t threshold;
    uint32_t timeReset;
  };
  void ExpectApplied(const Applied& expected) {
    RTS_CacheContext& ctx = service->CacheContextForTest();
    EXPECT_EQ(ctx.bThresholdMode, expected.thresholdMode);
    EXPECT_EQ(ctx.uiBucketDepth, expected.bucketDepth);
    EXPECT_EQ(ctx.uiWriteExceptionTimeCount, expected.timeCount);
    EXPECT_EQ(ctx.uiWriteExceptionThreshold, expected.threshold);
    EXPECT_EQ(ctx.uiWriteExceptionTimeReset, expected.timeReset);
  }
  // The file-copy switch is not among the numbers in Applied, so it is tested by its effect: both
  // file-copy functions must still answer. The serialize switch is not checked here.
  void ExpectShippedSettings() {
    ExpectApplied({false, 50, 200, 5, 1500});
    EXPECT_EQ(FileCopyCalls(), std::make_pair(kOk, kOk)) << "file-copy cache still on";
  }

  // Members are built from top to bottom and destroyed in reverse. The folder and the log capture
  // thus exist before the host and outlast it, and the engine, which is given the host, has to
  // come after it.
  InstalledFolder install;
  TempFolder dumps;
  tarnref::LogCapture capture;
  PluginHost host;
  PatternEngine engine{host};
  IRTSCacheInterface* service = nullptr;
};

TEST_F(ConfigSettingsTest, StartUpAsksForTheEightSettingsAndAppliesThem) {
  ConfigureAllChanged();
  Start();
  // One request has to carry all eight settings. A load that asked for them one by one would fail
  // on the size check before the IDs are compared.
  const std::vector<tarnref::ConfigRequest> requests = host.Config().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].funcId, 8209u);
  EXPECT_EQ(requests[0].batchType, 2u);
  EXPECT_EQ(requests[0].configIds, (std::vector<uint32_t>{kFileCopyCache, kSerialize, kThresholdMode, kThresholds,
                                                          kTimeCount, kThreshold, kTimeReset, kBucketDepth}))
      << "ascending config IDs";
  EXPECT_EQ(requests[0].commandTypes, std::vector<int32_t>(8, 4));

  ExpectApplied({true, 9, 300, 7, 2500});
  RTS_CacheContext& ctx = service->CacheContextForTest();
  EXPECT_EQ(FirstTableLimit(ctx), 9u) << "the depth applies to the tables built after the load";
  EXPECT_EQ(ctx.uiPatternType, 1u) << "the engine's virus pattern, read at the load";
  EXPECT_EQ(service->PatternInfo().PatternVersion(), 100u);
  EXPECT_EQ(FileCopyCalls(), std::make_pair(kUnavailable, kUnavailable));
  // A record is made before the stop so that there is something to save. Without it, the missing
  // Cache.dat would prove nothing about the serialize switch.
  ScanAndRecord(host, u"c:\\app\\kept.exe", true);
  host.Stop();
  EXPECT_FALSE(std::filesystem::exists(install.Path() / "backup" / "30004" / "Cache.dat")) << "serialize is off";
}

// A depth above the largest one taken is replaced by the default, and the log names the
// value.
TEST_F(ConfigSettingsTest, ABucketDepthAboveItsRangeGivesTheDefaultAndAWarning) {
  // The two values are the first one out of range, 0x401, and the largest 32-bit number. Clearing
  // the log in each pass lets the warning count below stay at exactly one, and the stop at the end
  // of the pass makes the next Start load the settings again.
  for (const uint32_t depth : {RTS_MAX_BUCKET_DEPTH + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(depth);
    host.Config().SetValue(kBucketDepth, depth);
    capture.Clear();
    Start();
    RTS_CacheContext& ctx = service->CacheContextForTest();
    EXPECT_EQ(ctx.uiBucketDepth, RTS_DEFAULT_BUCKET_DEPTH);
    EXPECT_EQ(FirstTableLimit(ctx), RTS_DEFAULT_BUCKET_DEPTH);
    const std::vector<std::u16string> warnings =
        TextsStartingWith(u"IRTSCacheInterface::LoadSystemConfig: nCfgCacheEntryDeep ");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(u"is above 0x400, the default 0x32 is used"), std::u16string::npos);
    host.Stop();
  }
  // The upper edge itself, 0x400, is still accepted, so the limit is inclusive.
  host.Config().SetValue(kBucketDepth, RTS_MAX_BUCKET_DEPTH);
  Start();
  EXPECT_EQ(service->CacheContextForTest().uiBucketDepth, RTS_MAX_BUCKET_DEPTH) << "the largest depth is taken";
  host.Stop();
}

// A bucket depth of 0 is no limit: one bucket takes more records than any bounded depth
// would, and none is evicted.
TEST_F(ConfigSettingsTest, ABucketDepthOfZeroKeepsEveryRecordOfABucket) {
  host.Config().SetValue(kBucketDepth, 0u);
  capture.Clear();
  Start();
  RTS_CacheContext& ctx = service->CacheContextForTest();
  EXPECT_EQ(ctx.uiBucketDepth, 0u);
  const HashTable* table = FirstTable(ctx);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->bucketLimit, 0u);
  EXPECT_TRUE(TextsStartingWith(u"IRTSCacheInterface::LoadSystemConfig: nCfgCacheEntryDeep ").empty());
  // Keys that all fall into the bucket of the first, as the plug-in hashes them.
  const uint32_t wanted = RTS_MAX_BUCKET_DEPTH + 10;
  std::vector<std::u16string> keys;
  uint32_t bucket = 0;
  // Tries numbered paths until enough of them share one bucket. The first key fixes the bucket,
  // and later keys are kept only if they land in the same one. The mask bucketCount - 1 picks a
  // bucket only when the count is a power of two: with 8 buckets, hash 0x2d gives 0x2d & 7 = 5.
  for (uint32_t n = 0; keys.size() < wanted; ++n) {
    const std::string digits = "C:\\B\\" + std::to_string(n);
    const std::u16string key(digits.begin(), digits.end());
    const uint32_t hash = KeyHash(key);
    if (keys.empty()) bucket = hash & (table->bucketCount - 1);
    if ((hash & (table->bucketCount - 1)) == bucket) keys.push_back(key);
  }
  for (const std::u16string& key : keys) ScanAndRecord(host, key, true);
  // The bucket holding as many records as the whole table confirms that KeyHash agrees with the
  // plug-in's own hash. If the two differed, the keys would spread out and the depth would not be
  // tested at all.
  EXPECT_EQ(table->items, wanted);
  EXPECT_EQ(table->bucketSizes[bucket].load(), wanted);
  EXPECT_EQ(table->collision, 0u) << "nothing evicted";
  // ASSERT instead of EXPECT stops at the first lost record, so a broken limit does not print a
  // failure for each of the many keys.
  for (const std::u16string& key : keys) ASSERT_EQ(ScanNeeded(host, key), 0) << "every record is kept";
  host.Stop();
}

// "2, 1; -1, 5": counts up to 2 may lag one release, higher counts five; the history
// then holds six versions.
TEST_F(ConfigSettingsTest, CustomThresholdsDecideAndSizeTheHistory) {
  host.Config().SetValue(kThresholdMode, true);
  host.Config().SetValue(kThresholds, std::u16string(u"2, 1; -1, 5"));
  Start();
  // Both files are recorded at pattern 100. The last argument is the scan count that selects the
  // pair: 1 falls under the limit of 2 and may lag one release, while 20 falls to the -1 pair and
  // may lag five.
  ScanAndRecord(host, u"c:\\app\\young.exe", true, 1);
  ScanAndRecord(host, u"c:\\app\\old.exe", true, 20);
  PatternUpdate(101);
  EXPECT_EQ(ScanNeeded(host, u"c:\\app\\young.exe"), 0) << "one release, allowed one";
  PatternUpdate(102);
  EXPECT_EQ(ScanNeeded(host, u"c:\\app\\young.exe"), 1) << "two releases, allowed one";
  for (uint32_t version = 103; version <= 105; ++version) PatternUpdate(version);
  EXPECT_EQ(ScanNeeded(host, u"c:\\app\\old.exe"), 0) << "five releases, allowed five";
  EXPECT_EQ(HistoryLine(), "100, 101, 102, 103, 104, 105");
  PatternUpdate(106);
  EXPECT_EQ(HistoryLine(), "101, 102, 103, 104, 105, 106") << "capacity: the last difference + 1";
  // Recorded at 100 and now at 106, the file is six releases behind and past its allowance of
  // five.
  EXPECT_EQ(ScanNeeded(host, u"c:\\app\\old.exe"), 1);
}

TEST_F(ConfigSettingsTest, ThresholdTextOf2000CharactersIsReadWhole) {
  host.Config().SetValue(kThresholdMode, true);
  // Spaces are dropped from the text; the pairs come after the first 1024 characters.
  host.Config().SetValue(kThresholds, std::u16string(1989, u' ') + u"2, 1; -1, 5");
  Start();
  // Eleven versions have been seen, 100 to 110. The pairs allow a lag of five, so the history
  // keeps six, and the oldest left is 105. A full line therefore proves that the pairs were read.
  for (uint32_t version = 101; version <= 110; ++version) PatternUpdate(version);
  EXPECT_EQ(HistoryLine(), "105, 106, 107, 108, 109, 110");
}

TEST_F(ConfigSettingsTest, ThresholdModeOffLeavesThresholdsAndHistoryAlone) {
  // The text is delivered while the mode is off, so the load must not turn it into thresholds.
  // Setting the mode in the context afterwards shows that nothing had been stored for it to use.
  host.Config().SetValue(kThresholds, std::u16string(u"2, 1; -1, 5"));
  Start();
  service->CacheContextForTest().bThresholdMode = true;  // switched on after the load
  // Versions 100 to 110 are eleven, one more than the history holds here, so 100 drops out and ten
  // remain.
  for (uint32_t version = 101; version <= 110; ++version) PatternUpdate(version);
  EXPECT_EQ(HistoryLine(), "101, 102, 103, 104, 105, 106, 107, 108, 109, 110") << "capacity unchanged";
  // Recorded at pattern 110 with a count of 1. Under the configured pairs a lag of one release
  // would be allowed, so the scan demanded at 111 shows that they are not in force.
  ScanAndRecord(host, u"c:\\app\\young.exe", true, 1);
  PatternUpdate(111);
  EXPECT_EQ(ScanNeeded(host, u"c:\\app\\young.exe"), 1) << "no table installed: no lag allowed";
}

// Each way the load can fail leaves every setting at its shipped value and logs every
// status in one level-3 message. One plug-in per case: the module keeps the first
// organizer it is given for as long as it is loaded.
constexpr uint32_t kStatusOk = RTS_OK, kStatusMissing = RTS_ERR_BAD_ARGUMENT, kStatusUnread = RTS_ERR_NOT_INITIALIZED;

struct LoadFailure {
  const char* name;
  // Runs after the changed values are set and before the host starts. The lambdas capture nothing,
  // which is what lets them convert to a plain function pointer.
  void (*spoil)(PluginHost&);
  // This order follows the labels in the test below and not the ascending config IDs of the
  // request. The bucket depth, for example, is the fifth status here but the last ID in the
  // request.
  uint32_t statuses[8];  // in the order the load asks for them
  // The result of the batch call as a whole. It stays OK when a single setting is bad, and holds
  // the host's code when the call fails: -23 shows as 0xffffffe9.
  uint32_t nRet;
};

const LoadFailure kLoadFailures[] = {
    {"OneSettingRefused",
     [](PluginHost& h) { h.Config().SetResult(kTimeCount, static_cast<int32_t>(0xe0aa0001u)); },
     {kStatusOk, 0xe0aa0001u, kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusOk},
     kStatusOk},
    {"ThresholdsMissingWhileThresholdModeIsOn",
     [](PluginHost& h) { h.Config().Remove(kThresholds); },
     {kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusMissing, kStatusOk},
     kStatusOk},
    {"ValueTypeCode12",
     [](PluginHost& h) {
       // The number is a valid depth and equals the shipped one, so the status can come only from
       // the type code.
       tarnref::ConfigSetting setting(uint32_t{50});
       setting.typeCode = 12;
       h.Config().SetSetting(kBucketDepth, setting);
     },
     {kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusMissing, kStatusOk, kStatusOk, kStatusOk},
     kStatusOk},
    {"NumberThatIsNoNumber",
     [](PluginHost& h) { h.Config().SetValue(kThreshold, std::u16string(u"five")); },
     {kStatusOk, kStatusOk, kStatusMissing, kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusOk},
     kStatusOk},
    {"BoolOf2000Characters",
     [](PluginHost& h) { h.Config().SetValue(kSerialize, std::u16string(2000, u'1')); },
     {kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusMissing, kStatusOk, kStatusOk},
     kStatusOk},
    {"NoResultField",
     [](PluginHost& h) {
       tarnref::ConfigSetting setting(true);
       setting.omitResult = true;
       h.Config().SetSetting(kFileCopyCache, setting);
     },
     {kStatusUnread, kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusOk, kStatusOk},
     kStatusOk},
    {"NoValue",
     [](PluginHost& h) {
       tarnref::ConfigSetting setting(uint32_t{1500});
       setting.omitValue = true;
       h.Config().SetSetting(kTimeReset, setting);
     },
     {kStatusOk, kStatusOk, kStatusOk, kStatusMissing, kStatusOk, kStatusOk, kStatusOk, kStatusOk},
     kStatusOk},
    {"ServiceAbsent",
     [](PluginHost& h) { h.Organizer().SetPresent(tarnref::ConfigService::kId, false); },
     {kStatusUnread, kStatusUnread, kStatusUnread, kStatusUnread, kStatusUnread, kStatusUnread, kStatusUnread,
      kStatusUnread},
     static_cast<uint32_t>(RTS_ERR_UNAVAILABLE)},
    {"BatchRefused",
     [](PluginHost& h) { h.Organizer().SetRefusal(tarnref::ConfigService::kId, -23); },
     {kStatusUnread, kStatusUnread, kStatusUnread, kStatusUnread, kStatusUnread, kStatusUnread, kStatusUnread,
      kStatusUnread},
     0xffffffe9u},
};

// GoogleTest finds this function by its parameter type and prints the case name, where it would
// otherwise print the raw bytes of the struct.
void PrintTo(const LoadFailure& failure, std::ostream* out) { *out << failure.name; }

class ConfigLoadFailureTest : public ConfigSettingsTest, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(ConfigLoadFailureTest, AppliesNothingAndLogsEveryStatus) {
  const LoadFailure& c = GetParam();
  // All values are changed before one part is spoiled. If the load applied the seven good settings
  // and skipped the bad one, the shipped values checked below would no longer match.
  ConfigureAllChanged();
  c.spoil(host);
  Start();
  ExpectShippedSettings();
  EXPECT_EQ(FirstTableLimit(service->CacheContextForTest()), 50u);
  EXPECT_EQ(service->CacheContextForTest().uiPatternType, 0u) << "the engine is asked only after a complete load";

  const char16_t* const labels[] = {u"   nCfgFileCopyCacheEnable:        ", u"   nCfgTimeCountWriteException:    ",
                                    u"   nCfgThresholdWriteException:    ", u"   nCfgTimeResetWriteException:    ",
                                    u"   nCfgCacheEntryDeep:             ", u"   nCfgCacheSerializeEnable:       ",
                                    u"   nCfgCacheVirusScanThresholds    ", u"   nCfgCacheThresholdModeEnable    "};
  std::u16string expected = u"IRTSCacheInterface::LoadSystemConfig: Fail to load configuration";
  // Labels and statuses are joined by index, so the two arrays must keep the same order. An OK
  // status appears as a plain 0 after its label.
  for (int i = 0; i < 8; ++i) expected += labels[i] + Hex(c.statuses[i]);
  expected += u"   nRet:                           " + Hex(c.nRet);
  // Comparing whole vectors checks the count as well as the text: a second message from the load,
  // such as a warning about a single setting, would fail the test.
  EXPECT_EQ(TextsStartingWith(u"IRTSCacheInterface::LoadSystemConfig"), std::vector<std::u16string>{expected});
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigLoadFailureTest, ::testing::ValuesIn(kLoadFailures),
                         [](const ::testing::TestParamInfo<LoadFailure>& info) {
                           // The case name becomes part of the test name, so it has to be unique
                           // and made of letters and digits.
                           return std::string(info.param.name);
                         });

TEST_F(ConfigSettingsTest, ChangeEventWithOnlySerializeOff) {
  Start();
  // Changed after the start, so the load still ran at the level from SetUp and the change event
  // runs at 2.
  tarnref::SetLogLevels("Plugin Realtime Cache=2");
  host.Config().SetValue(kSerialize, false);
  EXPECT_EQ(host.Config().SendChange(host.Organizer(), {kSerialize}), kOk);
  // Exactly one message is expected. Settings that the event does not list must not be reported or
  // applied.
  EXPECT_EQ(
      TextsStartingWith(u"IRTSCacheInterface::SystemConfigChange"),
      std::vector<std::u16string>{u"IRTSCacheInterface::SystemConfigChange: TARN_CFG_RT_CACHE_SERIALIZE_ENABLE: 0"});
  ExpectShippedSettings();
  ScanAndRecord(host, u"c:\\app\\kept.exe", true);
  host.Stop();
  EXPECT_FALSE(std::filesystem::exists(install.Path() / "backup" / "30004" / "Cache.dat")) << "the save is off";
}

TEST_F(ConfigSettingsTest, ChangeEventAppliesFiveSettingsAndIgnoresTheRest) {
  Start();
  tarnref::SetLogLevels("Plugin Realtime Cache=2");
  ConfigureAllChanged();
  EXPECT_EQ(host.Config().SendChange(host.Organizer(), {kFileCopyCache, kSerialize, kThresholdMode, kThresholds,
                                                        kTimeCount, kThreshold, kTimeReset, kBucketDepth}),
            kOk);
  // The messages come in the plug-in's order and not in that of the IDs sent: serialize is second
  // in the event but last in the log. The numbers are in hexadecimal, 300 as 0x12c and 2500 as
  // 0x9c4, while the two switches show a plain 0.
  const std::vector<std::u16string> expected = {
      u"IRTSCacheInterface::SystemConfigChange: Enable File Copy Cache: 0",
      u"IRTSCacheInterface::SystemConfigChange: FILE_WRITE_EXCEPTION_TIME_COUNT: 0x12c",
      u"IRTSCacheInterface::SystemConfigChange: FILE_WRITE_EXCEPTION_THRESHOLD: 0x7",
      u"IRTSCacheInterface::SystemConfigChange: FILE_WRITE_EXCEPTION_TIME_RESET: 0x9c4",
      u"IRTSCacheInterface::SystemConfigChange: TARN_CFG_RT_CACHE_SERIALIZE_ENABLE: 0"};
  EXPECT_EQ(TextsStartingWith(u"IRTSCacheInterface::SystemConfigChange"), expected);
  {
    SCOPED_TRACE("bucket depth and threshold mode only at start-up");
    // The event carried a depth of 9 and the mode switched on, yet both keep their shipped values.
    // The other three numbers have changed.
    ExpectApplied({false, 50, 300, 7, 2500});
  }
  EXPECT_EQ(FileCopyCalls(), std::make_pair(kUnavailable, kUnavailable));

  // And back on: the switch acts on the next request.
  host.Config().SetValue(kFileCopyCache, true);
  EXPECT_EQ(host.Config().SendChange(host.Organizer(), {kFileCopyCache}), kOk);
  EXPECT_EQ(FileCopyCalls(), std::make_pair(kOk, kOk));
}

// A change message whose settings are unreadable skips them one by one, silently.
TEST_F(ConfigSettingsTest, MalformedChangeMessages) {
  Start();
  tarnref::SetLogLevels("Plugin Realtime Cache=2");
  tarnref::ConfigService& config = host.Config();
  // The bad entries carry values that differ from the shipped ones, here false for a switch that
  // is on. If one were taken after all, the check of the shipped settings or of the log would show
  // it.
  tarnref::ConfigSetting code12(false);
  code12.typeCode = 12;
  config.SetSetting(kFileCopyCache, code12);
  config.SetValue(kTimeCount, std::u16string(u"-5"));                      // no unsigned 32-bit number
  config.SetSetting(kThreshold, tarnref::ConfigSetting(uint32_t{9}, -1));  // refused
  tarnref::ConfigSetting noResult(uint32_t{9});
  noResult.omitResult = true;
  config.SetSetting(kTimeReset, noResult);
  config.SetValue(kSerialize, std::u16string(2000, u'1'));  // no bool either: only the last digit may be 1
  // The event as a whole still succeeds although none of its settings can be used. A bad setting
  // is not reported to the sender.
  EXPECT_EQ(config.SendChange(host.Organizer(), {kFileCopyCache, kTimeCount, kThreshold, kTimeReset, kSerialize}), kOk);
  EXPECT_TRUE(TextsStartingWith(u"IRTSCacheInterface::SystemConfigChange").empty());
  ExpectShippedSettings();

  // Messages that are no batch at all, and no message.
  TARN_DataHandle bare{};
  // A real message that holds one unrelated number and no settings. The test created the handle
  // and destroys it after delivery. The second event passes an empty handle instead, and both have
  // to return OK and change nothing.
  TARN_Msg_CreateDataHandle(0, &bare);
  TARN_Msg_PutUInt32(bare, 0x70002, 1);
  EXPECT_EQ(host.Organizer().DeliverEvent(RTS_EVENT_CONFIG_CHANGE, bare), kOk);
  TARN_Msg_DestroyDataHandle(&bare);
  EXPECT_EQ(host.Organizer().DeliverEvent(RTS_EVENT_CONFIG_CHANGE, TARN_DataHandle{}), kOk);
  EXPECT_TRUE(TextsStartingWith(u"IRTSCacheInterface::SystemConfigChange").empty());
  ExpectShippedSettings();
}

}  // namespace
}  // namespace rtstest
