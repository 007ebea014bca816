// The engine's pattern information: the four core scan manager calls, their records,
// the choice of the pattern file, and what a misbehaving engine cannot make us do.
#include "pluggable/quarn_info_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pluggable/core_scan_records.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/log.h"
#include "tarnref/organizer.h"

namespace {

using tarnref::CoreScanManager;
using tarnref::PatternFile;

// Checks the bytes from "from" up to but not including "to", given as offsets into a raw record,
// so padding and reserved fields are covered too.
bool AllZero(const void* bytes, size_t from, size_t to) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  return std::all_of(p + from, p + to, [](unsigned char b) { return b == 0; });
}

// The manager is handed nothing but the organizer's table and has to find the engine through it.
// The tests set up what the engine will answer, run Update, and read the calls back from the
// counters of the engine and the organizer.
class QuarnInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { engine = tarnref::AddCoreScanManager(organizer); }
  void Update() { mgr.UpdateQuarnInfo(organizer.Table()); }
  // Every init was closed and every handle given back.
  void ExpectBalanced() {
    const tarnref::CoreScanStats stats = engine->Stats();
    EXPECT_EQ(stats.openContexts, 0u);
    const tarnref::ServiceStats handles = organizer.Stats(tarnref::kCoreScanManagerId);
    EXPECT_EQ(handles.releases, handles.handedOut);
  }

  tarnref::Organizer organizer;
  std::shared_ptr<CoreScanManager> engine;
  QUARNInfoManager mgr;
};

// The file name is what follows the last slash or backslash. It has to begin with zdr$sig. for
// type 1 or qxsm$aux. for type 2, dot included and in this letter case. The order of the list
// decides, not the type: with both present, whichever comes first wins.
TEST_F(QuarnInfoTest, ChoosesTheFirstFileWithAKnownPrefix) {
  struct Case {
    const char* name;
    std::vector<PatternFile> files;
    uint32_t type;  // 0: nothing chosen, the values stay as they were
    uint32_t version;
  };
  const std::vector<Case> cases = {
      {"virus first", {{u"C:\\p\\zdr$sig.123", 123}, {u"C:\\p\\qxsm$aux.456", 456}}, 1, 123},
      {"crc first", {{u"C:\\p\\qxsm$aux.456", 456}, {u"C:\\p\\zdr$sig.123", 123}}, 2, 456},
      {"not at the start", {{u"C:\\p\\x_zdr$sig.1", 1}}, 0, 0},
      {"no separator", {{u"zdr$sig.7", 7}}, 1, 7},
      {"forward slash", {{u"/opt/p/qxsm$aux.9", 9}}, 2, 9},
      {"letter case", {{u"C:\\p\\ZDR$SIG.5", 5}, {u"C:\\p\\Qxsm$aux.5", 5}}, 0, 0},
      {"prefix in a folder name", {{u"C:\\zdr$sig.1\\notes.txt", 1}, {u"C:\\p\\qxsm$aux.3", 3}}, 2, 3},
      {"name is the prefix", {{u"C:\\p\\zdr$sig.", 11}}, 1, 11},
      {"prefix without its dot", {{u"C:\\p\\qxsm$aux", 4}, {u"C:\\p\\zdr$sig", 4}}, 0, 0},
      {"other files first", {{u"C:\\p\\readme.txt", 1}, {u"C:\\p\\a.zdr$sig.2", 2}, {u"C:\\p\\zdr$sig.8", 8}}, 1, 8},
      {"nothing listed", {}, 0, 0},
  };
  tarnref::SetLogLevels("0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from a known state, so that "unchanged" is visible.
    engine->SetPatternFiles({{u"/q/qxsm$aux.77", 77}});
    Update();
    // The cases that choose nothing expect these values to survive, so there is no point in going
    // on if they were not set.
    ASSERT_EQ(mgr.PatternType(), 2u);
    ASSERT_EQ(mgr.PatternVersion(), 77u);
    // The engine counts calls over the whole loop, so only the difference belongs to this update.
    const uint32_t versionCallsBefore = engine->Stats().versionCalls;

    engine->SetPatternFiles(c.files);
    Update();
    EXPECT_EQ(mgr.PatternType(), c.type == 0 ? 2u : c.type);
    EXPECT_EQ(mgr.PatternVersion(), c.type == 0 ? 77u : c.version);
    // The version is asked for once, for the chosen file, and not at all when no name fits.
    EXPECT_EQ(engine->Stats().versionCalls - versionCallsBefore, c.type == 0 ? 0u : 1u);
    ExpectBalanced();
  }
  tarnref::ClearLogLevels();
}

TEST_F(QuarnInfoTest, FirstUpdateWithoutPatternsLeavesZero) {
  Update();
  EXPECT_EQ(mgr.PatternType(), 0u);
  EXPECT_EQ(mgr.PatternVersion(), 0u);
  // An empty list is no failure: the engine is opened and closed once as usual, and only the
  // version call drops out.
  EXPECT_EQ(engine->Stats().inits, 1u);
  EXPECT_EQ(engine->Stats().uninits, 1u);
  ExpectBalanced();
}

TEST_F(QuarnInfoTest, UpdateIsLoggedAlwaysAtFourThenAtTwo) {
  engine->SetPatternFiles({{u"C:\\p\\zdr$sig.123", 123}});
  struct Case {
    const char* levels;
    std::vector<uint32_t> expected;
  };
  // The line at level 4 comes out whatever the setting, even with a threshold of 5 for the module.
  // A setting of 2 adds the same text a second time at level 2.
  for (const Case& c : {Case{"0", {4}}, Case{"2", {4, 2}}, Case{"Plugin Realtime Cache=5", {4}}}) {
    tarnref::SetLogLevels(c.levels);
    tarnref::LogCapture capture;
    Update();
    std::vector<uint32_t> levels;
    for (const tarnref::LogEntry& entry : capture.Entries()) {
      levels.push_back(entry.level);
      // 0x7b is version 123.
      EXPECT_EQ(entry.text, u"QUARNInfoManager::UpdateQuarnInfo      Type = 0x1   Version = 0x7b");
      EXPECT_EQ(entry.module, u"Plugin Realtime Cache");
      EXPECT_EQ(entry.file, u"QUARNInfoManager");
    }
    EXPECT_EQ(levels, c.expected) << c.levels;
  }
  tarnref::ClearLogLevels();
}

TEST_F(QuarnInfoTest, InitFailureIsLoggedUnderTheCoreScanManager) {
  engine->SetPatternFiles({{u"C:\\p\\zdr$sig.123", 123}});
  // With its top bit set this value is negative as a signed number, hence the cast. The log prints
  // the same bits as 0x80000001.
  engine->SetInitResult(static_cast<int32_t>(0x80000001u));
  struct Case {
    const char* levels;
    bool logged;
  };
  // The failure is logged under the engine's module name, so opening up the cache plugin's own
  // level does not bring it out.
  for (const Case& c : {Case{"Core Scan Manager=5", true}, Case{"Plugin Realtime Cache=1", false}}) {
    tarnref::SetLogLevels(c.levels);
    tarnref::LogCapture capture;
    Update();
    const std::vector<tarnref::LogEntry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), c.logged ? 1u : 0u) << c.levels;
    if (c.logged) {
      EXPECT_EQ(entries[0].module, u"Core Scan Manager");
      EXPECT_EQ(entries[0].level, 5u);
      EXPECT_EQ(entries[0].text, u"failed to init quarn, Error code: 0x80000001");
    }
  }
  tarnref::ClearLogLevels();
  EXPECT_EQ(mgr.PatternType(), 0u);
  EXPECT_EQ(mgr.PatternVersion(), 0u);
  const tarnref::CoreScanStats stats = engine->Stats();
  // One failed init for each of the two settings; no list call follows either of them.
  EXPECT_EQ(stats.failedInits, 2u);
  EXPECT_EQ(stats.listCalls, 0u);
  EXPECT_EQ(stats.uninits, 0u) << "no uninit without a successful init";
  ExpectBalanced();
}

TEST_F(QuarnInfoTest, MissingEngineOrOrganizerIsSilent) {
  engine->SetPatternFiles({{u"C:\\p\\zdr$sig.123", 123}});
  tarnref::SetLogLevels("1");
  tarnref::LogCapture capture;
  // The organizer now hands out a null handle for the engine, which the update has to take without
  // a call or a log line.
  organizer.SetPresent(tarnref::kCoreScanManagerId, false);
  Update();
  EXPECT_EQ(organizer.NullReleases(), 1u) << "the holder gives back even a null handle";
  // A null table ends the update before any handle is requested.
  mgr.UpdateQuarnInfo(nullptr);
  // Successful and failed inits are added up, so the zero shows that neither update reached the
  // engine at all.
  EXPECT_EQ(engine->Stats().inits + engine->Stats().failedInits, 0u);
  EXPECT_EQ(mgr.PatternVersion(), 0u);
  EXPECT_TRUE(capture.Texts().empty());
  tarnref::ClearLogLevels();
}

// An engine that answers as a script says and keeps what it was sent.
class ScriptedEngine : public tarnref::Service {
 public:
  // Which array the filling call's reply points to: the one the caller passed, none, or one owned
  // by the engine.
  enum class Entries { kCallers, kNone, kForeign };
  // firstCount answers the call that only asks for the number of files, secondCount the call that
  // fills the array. They are set apart so that the two answers can contradict each other.
  int32_t firstCount = 1;
  int32_t secondCount = 1;
  Entries replyEntries = Entries::kCallers;
  std::vector<std::u16string> paths;  // written raw, at most 1024 units, no terminator added
  // When false, the version call returns 0 but leaves the reply as it came in.
  bool answerVersion = true;
  // All eight bytes differ, so a context that is cut short or mixed up on its way back would not
  // compare equal.
  static constexpr uint64_t kContext = 0x1122334455667788ull;

  // What arrived.
  std::vector<unsigned char> initRequest, initBlock, initReplyOnEntry;
  // The request is copied as a record, so its pEntries may be compared with null later but not
  // followed: the array belongs to the caller.
  std::vector<SCoreScanListRequest> listRequests;
  std::vector<std::vector<unsigned char>> listRepliesOnEntry;
  std::vector<std::u16string> versionPaths;
  std::vector<uint64_t> versionContexts, uninitContexts;
  std::vector<std::vector<unsigned char>> versionRepliesOnEntry;
  std::vector<uint32_t> uninitRepliesOnEntry;

  int32_t Call(uint32_t funcId, void* request, void* reply) override {
    switch (funcId) {
      case rts::kCoreScanFnInit: {
        auto* in = static_cast<SCoreScanInitRequest*>(request);
        // Request, block and reply are copied before the answer is written, which keeps exactly
        // what the caller had sent.
        initRequest = Bytes(in, sizeof(*in));
        initBlock = Bytes(in->pInitBlock, sizeof(SCoreScanInitBlock));
        initReplyOnEntry = Bytes(reply, sizeof(SCoreScanInitReply));
        static_cast<SCoreScanInitReply*>(reply)->ullEngineContext = kContext;
        return 0;
      }
      case rts::kCoreScanFnListPatterns: {
        auto* in = static_cast<SCoreScanListRequest*>(request);
        auto* out = static_cast<SCoreScanListReply*>(reply);
        listRequests.push_back(*in);
        listRepliesOnEntry.push_back(Bytes(out, sizeof(*out)));
        // A null array marks the counting call: only the number is answered and nothing is
        // written.
        if (in->pEntries == nullptr) {
          out->iCount = firstCount;
          return 0;
        }
        // With kForeign the paths go into the engine's own array and the caller's stays as it was.
        SCoreScanPatternEntry* target = replyEntries == Entries::kForeign ? foreign : in->pEntries;
        // Never writes past the capacity the caller gave. secondCount plays no part here, so the
        // reply can claim more or fewer entries than were written.
        const size_t written = std::min<size_t>(paths.size(), static_cast<size_t>(in->iCapacity));
        for (size_t i = 0; i < written; ++i) {
          // Zeroing the entry first ends a shorter path with a zero. A path of 1024 units fills
          // the field and gets no terminator.
          std::memset(&target[i], 0, sizeof(target[i]));
          // Not zero on purpose, so that a manager relying on this field would show it.
          target[i].uiReserved = 0x5a5a5a5a;
          std::memcpy(target[i].szPath, paths[i].data(), std::min<size_t>(paths[i].size(), 1024) * sizeof(char16_t));
        }
        out->pEntries = replyEntries == Entries::kNone ? nullptr : target;
        out->iCount = secondCount;
        return 0;
      }
      case rts::kCoreScanFnPatternVersion: {
        auto* in = static_cast<SCoreScanVersionRequest*>(request);
        // Reads up to the terminator, so the caller must pass a terminated path even when the
        // entry it came from had none.
        versionPaths.emplace_back(in->pszPath);
        versionContexts.push_back(in->ullEngineContext);
        versionRepliesOnEntry.push_back(Bytes(reply, sizeof(SCoreScanVersionReply)));
        if (answerVersion) static_cast<SCoreScanVersionReply*>(reply)->uiVersion = 4242;
        return 0;
      }
      case rts::kCoreScanFnUninit:
        uninitContexts.push_back(static_cast<SCoreScanUninitRequest*>(request)->ullEngineContext);
        uninitRepliesOnEntry.push_back(static_cast<SCoreScanUninitReply*>(reply)->uiReserved);
        return 0;
      default:
        return -1;
    }
  }

 private:
  static std::vector<unsigned char> Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::vector<unsigned char>(b, b + n);
  }
  // Room for four entries: a kForeign script has to keep its paths or the caller's capacity within
  // that.
  SCoreScanPatternEntry foreign[4];
};

class ScriptedEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { organizer.AddService(tarnref::kCoreScanManagerId, engine); }
  void Update() { mgr.UpdateQuarnInfo(organizer.Table()); }

  tarnref::Organizer organizer;
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  QUARNInfoManager mgr;
};

TEST_F(ScriptedEngineTest, RecordsAsSent) {
  engine->paths = {u"C:\\p\\readme", u"C:\\p\\zdr$sig.12"};
  // Both answers match the two paths, so this is the regular course of an update.
  engine->firstCount = engine->secondCount = 2;
  Update();
  EXPECT_EQ(mgr.PatternType(), 1u);
  EXPECT_EQ(mgr.PatternVersion(), 4242u);

  const std::vector<unsigned char>& init = engine->initRequest;
  ASSERT_EQ(init.size(), 80u);
  EXPECT_TRUE(AllZero(init.data(), 0, 48));
  // The bytes from 48 to 55 are left out, as they hold the pointer to the init block; all others
  // have to be zero.
  EXPECT_TRUE(AllZero(init.data(), 56, 80));
  ASSERT_EQ(engine->initBlock.size(), 916u);
  // 36 characters and their terminator make 37, so the length is given to keep the final zero in
  // the comparison. The check below starts at 40 and leaves 37 to 39 open.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(engine->initBlock.data()), 37),
            std::string("00000000-0000-0000-0000-000000000001\0", 37));
  EXPECT_TRUE(AllZero(engine->initBlock.data(), 40, 916));
  EXPECT_TRUE(AllZero(engine->initReplyOnEntry.data(), 0, 24));

  ASSERT_EQ(engine->listRequests.size(), 2u);
  EXPECT_EQ(engine->listRequests[0].uiReserved, 0u);
  // The first call passes capacity -1 and no array; the second passes the number just learned and
  // an array of that size.
  EXPECT_EQ(engine->listRequests[0].iCapacity, -1);
  EXPECT_EQ(engine->listRequests[0].pEntries, nullptr);
  EXPECT_TRUE(AllZero(engine->listRepliesOnEntry[0].data(), 0, 24));
  EXPECT_EQ(engine->listRequests[1].iCapacity, 2);
  EXPECT_NE(engine->listRequests[1].pEntries, nullptr);

  // The first file does not fit, so the only version call is for the second.
  EXPECT_EQ(engine->versionPaths, std::vector<std::u16string>{u"C:\\p\\zdr$sig.12"});
  EXPECT_EQ(engine->versionContexts, std::vector<uint64_t>{ScriptedEngine::kContext});
  // The reply is zeroed before the call, which is why a version the engine does not fill in ends
  // up as 0.
  EXPECT_TRUE(AllZero(engine->versionRepliesOnEntry[0].data(), 0, 8));
  EXPECT_EQ(engine->uninitContexts, std::vector<uint64_t>{ScriptedEngine::kContext});
  EXPECT_EQ(engine->uninitRepliesOnEntry, std::vector<uint32_t>{0});
}

TEST_F(ScriptedEngineTest, CountsAndPointersFromTheEngine) {
  const std::u16string chosen = u"C:\\p\\zdr$sig.1";
  struct Case {
    const char* name;
    int32_t first;
    int32_t second;
    ScriptedEngine::Entries entries;
    std::vector<std::u16string> paths;
    // 1 means that the update stopped after the counting call, 2 that it also asked for the
    // entries.
    size_t listCalls;
    bool chosen;
    // The level-5 line is expected for a first count that is too large, 4097 or INT32_MAX, but not
    // for one that is zero or negative.
    bool noMemoryLogged;
  };
  // In the last two cases the right path is written and counted, yet nothing is chosen: the
  // entries are read only if the reply points back to the array that was passed.
  const std::vector<Case> cases = {
      {"no files", 0, 0, ScriptedEngine::Entries::kCallers, {chosen}, 1, false, false},
      {"negative first count", -5, 1, ScriptedEngine::Entries::kCallers, {chosen}, 1, false, false},
      {"count beyond any array", INT32_MAX, 1, ScriptedEngine::Entries::kCallers, {chosen}, 1, false, true},
      {"count past the bound", 4097, 1, ScriptedEngine::Entries::kCallers, {chosen}, 1, false, true},
      {"second count negative", 1, -1, ScriptedEngine::Entries::kCallers, {chosen}, 2, false, false},
      {"second count zero", 1, 0, ScriptedEngine::Entries::kCallers, {chosen}, 2, false, false},
      // Only as many entries as the reply counts, and never more than were passed.
      {"second count smaller", 2, 1, ScriptedEngine::Entries::kCallers, {u"C:\\p\\a", chosen}, 2, false, false},
      {"second count larger", 1, 1000, ScriptedEngine::Entries::kCallers, {u"C:\\p\\a"}, 2, false, false},
      {"larger, found within", 2, 1000, ScriptedEngine::Entries::kCallers, {u"C:\\p\\a", chosen}, 2, true, false},
      {"array not returned", 1, 1, ScriptedEngine::Entries::kNone, {chosen}, 2, false, false},
      {"array of its own", 1, 1, ScriptedEngine::Entries::kForeign, {chosen}, 2, false, false},
  };
  tarnref::SetLogLevels("5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The new engine replaces the earlier one under the same id and becomes the member as well, so
    // the recorded calls start from nothing in each case.
    organizer.AddService(tarnref::kCoreScanManagerId, engine = std::make_shared<ScriptedEngine>());
    engine->firstCount = c.first;
    engine->secondCount = c.second;
    engine->replyEntries = c.entries;
    engine->paths = c.paths;
    // A new manager starts with type 0, so a 0 afterwards means that nothing was chosen and not
    // that an older value was kept.
    QUARNInfoManager fresh;
    tarnref::LogCapture capture;
    fresh.UpdateQuarnInfo(organizer.Table());
    EXPECT_EQ(engine->listRequests.size(), c.listCalls);
    EXPECT_EQ(fresh.PatternType(), c.chosen ? 1u : 0u);
    EXPECT_EQ(engine->versionPaths.size(), c.chosen ? 1u : 0u);
    EXPECT_EQ(engine->uninitContexts.size(), 1u) << "uninit after every successful init";
    // Only level 5 is compared, because an update that chooses a file also logs its regular line
    // at level 4.
    std::vector<std::u16string> severe;
    for (const tarnref::LogEntry& entry : capture.Entries()) {
      if (entry.level == 5) severe.push_back(entry.text);
    }
    const std::vector<std::u16string> expected =
        c.noMemoryLogged ? std::vector<std::u16string>{u"can't find any quarn pattern"} : std::vector<std::u16string>{};
    EXPECT_EQ(severe, expected);
  }
  tarnref::ClearLogLevels();
}

TEST_F(ScriptedEngineTest, PathsAreReadToTheirBound) {
  // 1024 units and no terminator: the whole field is the path.
  std::u16string full = u"C:\\" + std::u16string(1024 - 3 - 12, u'd') + u"\\zdr$sig.123";
  // 3 units of root, 1009 of folder name and 12 for the separator and file name. The name lies at
  // the very end, so a read that stops short would lose part of it.
  ASSERT_EQ(full.size(), 1024u);
  // Units after a terminator are not part of the name.
  std::u16string early(u"C:\\p\\notes");
  // The terminator is added on its own, since a literal with a zero inside would be cut off there
  // when it is made into a string.
  early.push_back(u'\0');
  early += u"zdr$sig.9";
  struct Case {
    const char* name;
    std::u16string path;
    bool chosen;
    std::u16string asked;
  };
  const std::vector<Case> cases = {
      {"full field", full, true, full},
      {"terminated early", early, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    organizer.AddService(tarnref::kCoreScanManagerId, engine = std::make_shared<ScriptedEngine>());
    engine->paths = {c.path};
    QUARNInfoManager fresh;
    fresh.UpdateQuarnInfo(organizer.Table());
    EXPECT_EQ(fresh.PatternType(), c.chosen ? 1u : 0u);
    ASSERT_EQ(engine->versionPaths.size(), c.chosen ? 1u : 0u);
    if (c.chosen) {
      // The engine read this path up to a terminator, so equality shows that the manager supplied
      // the one that the full field lacks.
      EXPECT_EQ(engine->versionPaths[0], c.asked);
    }
  }
}

TEST_F(ScriptedEngineTest, UntouchedVersionReplyStoresZero) {
  engine->paths = {u"C:\\p\\zdr$sig.5"};
  Update();
  // A version other than zero has to be stored first; only then does the 0 at the end show that it
  // was overwritten.
  ASSERT_EQ(mgr.PatternVersion(), 4242u);
  // The other prefix makes the type move from 1 to 2, which proves that the second update went
  // through although its version call left no answer.
  engine->paths = {u"C:\\p\\qxsm$aux.5"};
  engine->answerVersion = false;
  Update();
  EXPECT_EQ(mgr.PatternType(), 2u);
  EXPECT_EQ(mgr.PatternVersion(), 0u) << "the version call's outcome is not examined";
}

}  // namespace
