// The purge and pattern-update events: when the cache is purged, what the history
// becomes, and what is logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pattern_service_fixture.h"
#include "tarnref/log.h"

namespace rtstest {
namespace {

using Texts = std::vector<std::u16string>;

// Sends purge and pattern-update events to a service and compares the cached record, the cache
// file, the version history, the engine's init count and the exact log texts with what is
// expected. The functions at the top build those texts, and Always covers messages that are logged
// twice in a row. Whole lists are compared, so a changed order of steps in the service fails a
// test. Each test builds up its history first and changes the running flag, threshold mode or
// engine afterwards, because those settings also affect how the history is built.
Texts Always(const std::u16string& text) { return {text, text}; }
Texts EngineUpdate(uint32_t type, uint32_t version) {
  return Always(u"QUARNInfoManager::UpdateQuarnInfo      Type = " + Hex16(type) + u"   Version = " + Hex16(version));
}
// Adding a version logs an attempt and then the addition. The "same" case expects neither line,
// because its version is already the latest.
Texts AddVer(uint32_t version) {
  return {u"Attempt to HistoricalVerManager::AddVer(" + Hex16(version) + u")",
          u"HistoricalVerManager::AddVer(" + Hex16(version) + u")"};
}
// Keeps the order of the parts, which has to be the order in which the service logs them.
Texts Join(std::initializer_list<Texts> parts) {
  Texts all;
  for (const Texts& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
// One purge accounts for two lines, so a case that lists kPurged twice expects the cache to be
// emptied twice.
const Texts kPurged = Always(u"EmptyCacheData successful");

// Sends the event (which succeeds) with level-2 logging on: what it logged.
Texts LoggedEvent(PatternService& s, uint32_t eventID) {
  Texts texts;
  tarnref::SetLogLevels("2");
  {
    tarnref::LogCapture capture;
    EXPECT_EQ(s.Event(eventID), rts::kOk);
    // The texts are copied out while the capture is still open, and logging is switched off only
    // after it has closed.
    texts = capture.Texts();
  }
  tarnref::ClearLogLevels();
  return texts;
}

TEST(PatternPolicy, PatternUpdateOutcomes) {
  struct Given {
    const char* name;
    std::vector<uint32_t> before;  // announced first, threshold mode on and running
    bool running;
    bool thresholdMode;
    bool engineAbsent;
    uint32_t type;  // the engine at the event
    uint32_t version;
  };
  struct Outcome {
    bool purged;
    std::vector<uint32_t> after;
    // How many times the event itself initializes the engine: 1 where it asks for the current
    // pattern, 0 where it stops earlier or finds no engine.
    uint32_t engineInits;
  };
  struct Case {
    Given given;
    Outcome outcome;
    Texts logs;
  };
  // Versions 99, 100 and 101 appear as 0x63, 0x64 and 0x65 in the texts. In "older", 99 is below
  // the latest recorded version 101, so the cache is purged and the history restarts as {99}. In
  // "engine absent", the engine's 99 is not read: the service compares the 100 it already knows
  // with the last recorded 100 and changes nothing.
  const std::vector<Case> cases = {
      {{"same", {100}, true, true, false, 1, 100},
       {false, {100}, 1},
       Join({EngineUpdate(1, 100),
             {u"last version = current ver in recording pattern version. Last ver: 0x64 Current ver: 0x64"}})},
      {{"newer", {100}, true, true, false, 1, 101},
       {false, {100, 101}, 1},
       Join({EngineUpdate(1, 101), {u"RecordPatternVersion 0x65"}, AddVer(101)})},
      {{"older", {100, 101}, true, true, false, 1, 99},
       {true, {99}, 1},
       Join({EngineUpdate(1, 99),
             {u"Pattern ver back. Purge realtime scan cache.current: 0x63 latest: 0x65"},
             kPurged,
             Always(u"last version > current ver in recording pattern version. Empty cache data. Last ver: 0x65 "
                    u"Current ver: 0x63"),
             kPurged,
             AddVer(99)})},
      {{"type change", {100}, true, true, false, 2, 101},
       {true, {101}, 1},
       Join({EngineUpdate(2, 101),
             {u"Pattern type mismatch. Purge realtime scan cache."},
             kPurged,
             {u"no historical ver in recording pattern version. Add current ver: 0x65"},
             AddVer(101)})},
      {{"type change to a lower version", {100, 101}, true, true, false, 2, 7},
       {true, {7}, 1},
       Join({EngineUpdate(2, 7),
             {u"Pattern type mismatch. Purge realtime scan cache."},
             kPurged,
             {u"no historical ver in recording pattern version. Add current ver: 0x7"},
             AddVer(7)})},
      {{"threshold mode off", {100}, true, false, false, 1, 101}, {true, {100}, 0}, kPurged},
      {{"not running", {100}, false, true, false, 1, 99}, {false, {100}, 0}, {}},
      {{"empty history", {}, true, true, false, 1, 100},
       {false, {100}, 1},
       Join({EngineUpdate(1, 100),
             {u"no historical ver in recording pattern version. Add current ver: 0x64"},
             AddVer(100)})},
      {{"engine absent", {100}, true, true, true, 1, 99},
       {false, {100}, 0},
       {u"last version = current ver in recording pattern version. Last ver: 0x64 Current ver: 0x64"}},
  };
  for (const Case& c : cases) {
    const Given& given = c.given;
    SCOPED_TRACE(given.name);
    // Each case gets a new service, so no history, record or setting carries over from the case
    // before.
    PatternService s;
    for (uint32_t version : given.before) s.PatternUpdate(version);
    ASSERT_EQ(s.service->HistoricalVersions().GetVersions(), given.before);
    s.Record(u"c:\\cached.exe");
    s.WriteCacheFile();
    s.service->SetRunningFlag(given.running);
    // Set only after the history is in place: with threshold mode off, an update purges the cache
    // and records no version, so the announcements above would have left no history.
    s.service->CacheContextForTest().bThresholdMode = given.thresholdMode;
    s.organizer.SetPresent(tarnref::kCoreScanManagerId, !given.engineAbsent);
    s.SetEngine(given.type, given.version);
    // The announcements above have already used the engine, so only the difference from this count
    // belongs to the event.
    const uint32_t initsBefore = s.engine->Stats().inits;

    EXPECT_EQ(LoggedEvent(s, RTS_EVENT_PATTERN_UPDATE), c.logs);
    EXPECT_EQ(s.engine->Stats().inits - initsBefore, c.outcome.engineInits);
    EXPECT_EQ(s.HasRecord(u"c:\\cached.exe"), !c.outcome.purged);
    EXPECT_EQ(s.CacheFileExists(), !c.outcome.purged);
    EXPECT_EQ(s.service->HistoricalVersions().GetVersions(), c.outcome.after);
  }
}

// After a change the records and the history are the new type's: its later releases
// count as usual, and a change back (to the type of the start too) purges again.
TEST(PatternPolicy, TypeChangePurgesOnceEachWay) {
  PatternService s;
  s.PatternUpdate(100);
  // Confirms that the service starts with type 1; otherwise the update to type 2 might not be a
  // change at all.
  ASSERT_EQ(s.service->CacheContextForTest().uiPatternType, 1u);
  s.Record(u"c:\\cached.exe");
  // 101 is higher than 100, which would keep the record under the same type, so only the type
  // change can explain the purge.
  s.PatternUpdate(101, 2);
  EXPECT_FALSE(s.HasRecord(u"c:\\cached.exe"));
  EXPECT_EQ(s.service->CacheContextForTest().uiPatternType, 2u) << "the type the records and the saved cache carry";
  // 101 repeats the recorded version and 102 is newer; with the type unchanged, neither may purge.
  for (const uint32_t version : {101u, 102u}) {
    s.Record(u"c:\\cached.exe");
    s.PatternUpdate(version, 2);
    EXPECT_TRUE(s.HasRecord(u"c:\\cached.exe")) << version;
  }
  EXPECT_EQ(s.service->HistoricalVersions().GetVersions(), (std::vector<uint32_t>{101, 102}));
  // 103 is again higher than the last version, 102, so the purge comes from the type alone, and
  // the history restarts with 103.
  s.PatternUpdate(103, 1);
  EXPECT_FALSE(s.HasRecord(u"c:\\cached.exe"));
  EXPECT_EQ(s.service->CacheContextForTest().uiPatternType, 1u);
  EXPECT_EQ(s.service->HistoricalVersions().GetVersions(), (std::vector<uint32_t>{103}));
}

TEST(PatternPolicy, PurgeEvent) {
  PatternService s;
  s.PatternUpdate(100);
  // The order matters: the ignored event leaves the record and the file in place, and the second
  // round shows the same event removing both once the service runs.
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running);
    s.Record(u"c:\\cached.exe");
    s.WriteCacheFile();
    s.service->SetRunningFlag(running);
    EXPECT_EQ(LoggedEvent(s, RTS_EVENT_PURGE), running ? kPurged : Texts{});
    EXPECT_EQ(s.HasRecord(u"c:\\cached.exe"), !running);
    EXPECT_EQ(s.CacheFileExists(), !running);
    EXPECT_EQ(s.service->HistoricalVersions().GetVersions(), std::vector<uint32_t>{100}) << "a purge keeps the history";
  }
}

}  // namespace
}  // namespace rtstest
