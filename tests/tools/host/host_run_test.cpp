// The command-line host against small generated trees: the cache spares scans within a
// run and across runs, actions between passes, and the failures it must name clearly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "host/host_test_support.h"
#include "platform/file_walk.h"
#include "platform/text.h"

namespace hosttest {
namespace {

// The number of files in each test's tree, from which the expected counts are worked out. Tests
// pick files by index up to 5, so it must stay at 6 or more.
constexpr int kFiles = 24;

// Each test gets its own object and so a scratch folder of its own: the first run in a test finds
// no cache file, and a later run in the same test finds what the earlier one left in the work
// folder.
class HostRunTest : public ::testing::Test {
 protected:
  void SetUp() override { files = MakeTree(scratch.Path() / "tree", kFiles); }
  // A listing fault is set for the whole process, not for the fixture, so it is cleared even after
  // a failed test; otherwise it could reach the tests that follow.
  void TearDown() override { platform::fault::ClearListingFaults(); }

  // Where the plug-in's cache file ends up under the work folder. Its presence tells that a run
  // got as far as saving, its absence that the run ended before.
  std::filesystem::path CacheFile() const {
    return scratch.Path() / "work" / "install" / "backup" / "30004" / "Cache.dat";
  }

  Scratch scratch;
  std::vector<std::filesystem::path> files;
};

// The saving is shown twice: between two passes of one run, from memory, and between two runs,
// through the cache file. Seen files count per pass, 48 for two passes over 24, while CRC entries
// come from scans, and the second pass adds none.
TEST_F(HostRunTest, SecondPassAndNextRunAreSparedByTheCache) {
  rtshost::HostOptions options = Options(scratch);
  options.passes = 2;
  options.tableStats = true;
  const HostRun first = RunHostWith(options);
  ASSERT_EQ(first.exitCode, rtshost::kExitOk) << first.err;
  EXPECT_EQ(Pass(first.out, 1).scanned, kFiles);
  EXPECT_EQ(Pass(first.out, 2).scanned, 0);
  EXPECT_EQ(Pass(first.out, 2).spared, kFiles);
  EXPECT_EQ(Summary(first.out, "files seen"), 2 * kFiles);
  EXPECT_EQ(Summary(first.out, "CRC entries"), kFiles) << "every scanned file's entries were taken";
  // The run of spaces belongs to the expected text, so a change to the column width of the summary
  // must be made here too.
  EXPECT_NE(first.out.find("table 0              items " + std::to_string(kFiles) + ","), std::string::npos)
      << first.out;
  ASSERT_TRUE(std::filesystem::exists(CacheFile())) << "the stop notification saved the cache";

  // The next run reloads the cache file and scans nothing.
  options.passes = 1;
  // The options object is reused, so what the first run switched on has to be taken back for a
  // plain run of one pass.
  options.tableStats = false;
  const HostRun second = RunHostWith(options);
  ASSERT_EQ(second.exitCode, rtshost::kExitOk) << second.err;
  EXPECT_EQ(Summary(second.out, "scans run"), 0);
  EXPECT_EQ(Summary(second.out, "scans spared"), kFiles);
  // This run scanned nothing and has no scan times of its own, so its estimate must come from the
  // cost kept by the first run.
  EXPECT_NE(second.out.find("measured by an earlier run"), std::string::npos) << "the spared time is estimated";
}

// The history line of a text run holds what its summary says; --json prints the same
// object alone on stdout and appends it too.
TEST_F(HostRunTest, TheJsonSummaryAndTheHistoryTellWhatTheTextSummaryTells) {
  rtshost::HostOptions options = Options(scratch);
  const HostRun text = RunHostWith(options);
  ASSERT_EQ(text.exitCode, rtshost::kExitOk) << text.err;
  // The second run differs from the first in its output form and in finding a cache file; that is
  // why the two history lines below expect none and then loaded.
  options.json = true;
  const HostRun json = RunHostWith(options);
  ASSERT_EQ(json.exitCode, rtshost::kExitOk) << json.err;

  // One JSON object stands on each line and each run appends one, so index 0 is the text run and
  // index 1 the JSON run. A line that does not parse throws and fails the test.
  std::ifstream in(scratch.Path() / "work" / "history.jsonl");
  std::vector<nlohmann::json> history;
  for (std::string line; std::getline(in, line);) history.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(history.size(), 2u);
  for (const char* field : {"files seen", "scans run", "scans spared"}) {
    // The label of the text summary becomes the key of the object by turning spaces into
    // underscores: "files seen" is files_seen. Renaming one without the other breaks this loop.
    std::string key(field);
    std::replace(key.begin(), key.end(), ' ', '_');
    EXPECT_EQ(history[0][key].get<int64_t>(), Summary(text.out, field)) << field;
  }
  EXPECT_EQ(history[0]["scans_run"], kFiles);
  EXPECT_EQ(history[0]["cache_file_at_start"], "none");
  EXPECT_EQ(history[0]["save_ok"], true);
  EXPECT_EQ(history[0]["exit_code"], 0);

  // stdout is the object alone; the pass lines went to stderr.
  const nlohmann::json printed = nlohmann::json::parse(json.out);
  // The parse above throws if anything follows the object, so it also shows that no pass line went
  // to stdout.
  EXPECT_EQ(printed, history[1]);
  EXPECT_EQ(printed["scans_spared"], kFiles);
  // All 24 files were spared and none scanned: 24 of 24 is 1.0, a fraction and not a percentage.
  EXPECT_EQ(printed["hit_rate"], 1.0);
  EXPECT_EQ(printed["cache_file_at_start"], "loaded");
  EXPECT_GT(printed["cache_file_bytes"].get<int64_t>(), 0);
  EXPECT_NE(json.err.find("pass 1: "), std::string::npos) << json.err;
}

TEST_F(HostRunTest, AReplacedFileIsScannedAgainAndTheOthersAreNot) {
  rtshost::HostOptions options = Options(scratch);
  ASSERT_EQ(RunHostWith(options).exitCode, rtshost::kExitOk);
  // A new file renamed over the old one: same path, another file index.
  WriteFile(files[5].string() + ".new", "new content");
  // The new file exists beside the old one before the rename, so the two cannot have the same
  // index. Writing into files[5] in place would keep its index and test something else.
  std::filesystem::rename(files[5].string() + ".new", files[5]);
  const HostRun run = RunHostWith(options);
  ASSERT_EQ(run.exitCode, rtshost::kExitOk) << run.err;
  // The replaced file is counted both as a scan and as a changed file; the other 23 are spared.
  EXPECT_EQ(Summary(run.out, "scans run"), 1);
  EXPECT_EQ(Summary(run.out, "changed files"), 1);
  EXPECT_EQ(Summary(run.out, "scans spared"), kFiles - 1);
}

// A found file: one clamscan line per pass, counted, exit 11, and never recorded clean,
// so every pass and every run scans it again while the clean files are spared.
TEST_F(HostRunTest, AFoundFileIsPrintedCountedAndScannedAgainByEveryPassAndRun) {
  if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
  const std::filesystem::path eicar = scratch.Path() / "tree" / "eicar.com";
  const std::filesystem::path marked = scratch.Path() / "tree" / "d1" / "marked.txt";
  WriteFile(eicar, Eicar() + "\n");
  WriteFile(marked, std::string("a line, then ") + rtshost::kTestSignature);
  WaitForFileClock(scratch.Path() / "tree");
  rtshost::HostOptions options = Options(scratch);
  options.engine.database = WriteSignatureFolder(scratch.Path() / "db").u16string();
  options.passes = 2;
  const HostRun first = RunHostWith(options);
  EXPECT_EQ(first.exitCode, rtshost::kExitFound) << first.err;
  const std::string eicarLine = eicar.string() + ": Eicar-Test-Signature.UNOFFICIAL FOUND\n";
  const std::string markedLine = marked.string() + ": RTSCache-Test-Signature.UNOFFICIAL FOUND\n";
  for (const std::string& line : {eicarLine, markedLine}) {
    const size_t at = first.out.find(line);
    ASSERT_NE(at, std::string::npos) << first.out;
    EXPECT_NE(first.out.find(line, at + 1), std::string::npos) << "found again by the second pass";
  }
  EXPECT_EQ(Pass(first.out, 1).scanned, kFiles + 2);
  EXPECT_EQ(Pass(first.out, 2).scanned, 2) << "only the found files are scanned again";
  EXPECT_EQ(Summary(first.out, "files found"), 4);

  options.passes = 1;
  options.json = true;
  const HostRun second = RunHostWith(options);
  EXPECT_EQ(second.exitCode, rtshost::kExitFound) << second.err;
  const nlohmann::json summary = nlohmann::json::parse(second.out);
  EXPECT_EQ(summary["scans_run"], 2);
  EXPECT_EQ(summary["scans_spared"], kFiles);
  EXPECT_EQ(summary["files_found"], 2);
  EXPECT_EQ(summary["exit_code"], rtshost::kExitFound);
  std::vector<std::string> names;
  for (const nlohmann::json& found : summary["found"])
    names.push_back(found["path"].get<std::string>() + " " + found["name"].get<std::string>());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{marked.string() + " RTSCache-Test-Signature.UNOFFICIAL",
                                             eicar.string() + " Eicar-Test-Signature.UNOFFICIAL"}));
  EXPECT_NE(second.err.find(eicarLine), std::string::npos) << "with --json the lines go to stderr";

  // The stand-in knows the test signature only.
  options.engine.kind = rtshost::EngineKind::kHash;
  options.json = false;
  const HostRun standIn = RunHostWith(options);
  EXPECT_EQ(standIn.exitCode, rtshost::kExitFound) << standIn.err;
  EXPECT_NE(standIn.out.find(marked.string() + ": RTSCache-Test-Signature FOUND\n"), std::string::npos) << standIn.out;
  EXPECT_EQ(standIn.out.find(eicar.string() + ":"), std::string::npos) << standIn.out;
}

// A limit reached is not a clean verdict: counted, named, exit 1, never recorded clean
// unless the operator counts it so. The same content under the same signatures and limits
// is not scanned again (a scan could only reach the limit again), in the run and after a
// restart; other content, other limits or another release is.
TEST_F(HostRunTest, AFileNotWhollyJudgedIsScannedAgainOnlyWhenItsContentSignaturesOrLimitsChange) {
  if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
  const std::filesystem::path large = scratch.Path() / "tree" / "large.bin";
  WriteFile(large, std::string(3 * 1024 * 1024, 'z'));
  WaitForFileClock(scratch.Path() / "tree");
  rtshost::HostOptions options = Options(scratch);
  const std::filesystem::path database = WriteSignatureFolder(scratch.Path() / "db");
  options.engine.database = database.u16string();
  options.engine.maxFileSize = 1024 * 1024;
  options.passes = 2;
  const std::string limitLine = large.string() +
                                ": not wholly judged, a limit was reached "
                                "(Heuristics.Limits.Exceeded.MaxFileSize)";
  const HostRun limited = RunHostWith(options);
  EXPECT_EQ(limited.exitCode, rtshost::kExitSkipped) << limited.err;
  EXPECT_EQ(Pass(limited.out, 1).scanned, kFiles + 1) << limited.out;
  EXPECT_EQ(Pass(limited.out, 2).scanned, 0) << "the same content, signatures and limits: " << limited.out;
  EXPECT_EQ(Summary(limited.out, "not judged"), 2) << "still not judged in each pass: " << limited.out;
  EXPECT_NE(limited.err.find(limitLine + ": not clean, scanned again once the content, signatures or limits change"),
            std::string::npos)
      << limited.err;
  EXPECT_NE(limited.err.find(limitLine + ": as in an earlier scan of this content"), std::string::npos) << limited.err;
  EXPECT_EQ(Summary(limited.out, "files found"), 0);

  // What a scan would answer again once something it rests on changed.
  struct Change {
    const char* what;
    std::function<void()> make;
    int scanned;  // in the next run's first pass
  };
  const std::vector<Change> changes = {
      {"a restart, nothing changed", [] {}, 0},
      {"other limits", [&options] { options.engine.maxFileSize = 2 * 1024 * 1024; }, 1},
      {"a release (which purges every record)",
       [&database] { WriteFile(database / "added.ndb", BodySignature("Added", "never in a file")); }, kFiles + 1},
      {"other content",
       [&large, this] {
         WriteFile(large, std::string(3 * 1024 * 1024, 'y'));
         WaitForFileClock(scratch.Path() / "tree");
       },
       1},
  };
  for (const Change& change : changes) {
    change.make();
    const HostRun next = RunHostWith(options);
    EXPECT_EQ(next.exitCode, rtshost::kExitSkipped) << change.what << ": " << next.err;
    EXPECT_EQ(Pass(next.out, 1).scanned, change.scanned) << change.what << ": " << next.out;
    EXPECT_EQ(Pass(next.out, 2).scanned, 0) << change.what << ": " << next.out;
    EXPECT_EQ(Summary(next.out, "not judged"), 2) << change.what << ": " << next.out;
  }

  // A purge forgets it with every verdict.
  options.between = {rtshost::BetweenPasses{rtshost::HostAction::kPurge, std::u16string()}};
  const HostRun purged = RunHostWith(options);
  EXPECT_EQ(Pass(purged.out, 2).scanned, kFiles + 1) << purged.out;
  options.between.clear();

  options.engine.policy.limitIsClean = true;
  const HostRun counted = RunHostWith(options);
  EXPECT_EQ(counted.exitCode, rtshost::kExitSkipped) << "still counted as not wholly judged";
  EXPECT_EQ(Pass(counted.out, 1).scanned, 1) << counted.out;
  EXPECT_EQ(Pass(counted.out, 2).scanned, 0) << "recorded clean as the operator chose";
}

// One action run between two passes over the same tree, with the number of files that the second
// pass must scan again because of it.
struct ActionCase {
  // Becomes the end of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  rtshost::BetweenPasses action;
  int scannedInSecondPass;
  const char* said;  // what the action's line says it did
};

// Joins the fixture's tree and scratch folder with the parameter, so each action starts from an
// empty cache of its own.
class HostActionTest : public HostRunTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(HostActionTest, ActionBetweenPassesDecidesWhatTheSecondPassScans) {
  rtshost::HostOptions options = Options(scratch);
  // The pattern folder moved by hand: the stand-in's (libclamav's pattern version is its
  // database's signature release, and a folder moved by hand purges at the next start).
  options.engine.kind = rtshost::EngineKind::kHash;
  rtshost::BetweenPasses action = GetParam().action;
  if (action.action == rtshost::HostAction::kCrcDifference) action.file = files[3].u16string();
  options.between = {action};
  options.passes = 2;
  const HostRun run = RunHostWith(options);
  ASSERT_EQ(run.exitCode, rtshost::kExitOk) << run.err;
  EXPECT_EQ(Pass(run.out, 1).scanned, kFiles);
  EXPECT_EQ(Pass(run.out, 2).scanned, GetParam().scannedInSecondPass) << run.out;
  EXPECT_NE(run.out.find("-> 0x20ff0000"), std::string::npos) << "the plug-in took it: " << run.out;
  EXPECT_NE(run.out.find(GetParam().said), std::string::npos) << run.out;
}

// Purge, update and rollback empty the cache, so all 24 files are scanned again; a dump only reads
// it, so none is. The 1 for the CRC difference also needs files[3] to have content that no other
// file of the tree shares.
INSTANTIATE_TEST_SUITE_P(
    Actions, HostActionTest,
    ::testing::Values(ActionCase{"Purge", {rtshost::HostAction::kPurge, u""}, kFiles, "purge: every record purged;"},
                      // Threshold mode is off by default: a new pattern purges the cache.
                      ActionCase{"PatternUpdate",
                                 {rtshost::HostAction::kPatternUpdate, u""},
                                 kFiles,
                                 "pattern update 1000 -> 1001: every record purged;"},
                      ActionCase{"Rollback",
                                 {rtshost::HostAction::kRollback, u""},
                                 kFiles,
                                 "pattern rollback 1000 -> 999: every record purged"},
                      // Only the file that carries the CRC entry loses its record.
                      ActionCase{"CrcDifference",
                                 {rtshost::HostAction::kCrcDifference, u""},
                                 1,
                                 "the records of 1 file recorded with that entry removed"},
                      ActionCase{"Dump", {rtshost::HostAction::kDump, u""}, 0, "dump command 0x22d00001"}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

TEST_F(HostRunTest, DumpBetweenPassesWritesTheDumpFilesIntoTheDumpFolder) {
  rtshost::HostOptions options = Options(scratch);
  options.between = {{rtshost::HostAction::kDump, u""}};
  options.passes = 2;
  ASSERT_EQ(RunHostWith(options).exitCode, rtshost::kExitOk);
  const std::filesystem::path dump = scratch.Path() / "work" / "dump";
  // 12 bytes once and 568 for each file: 12 + 568 * 24 = 13644. A change to the size of a dumped
  // record changes this number.
  EXPECT_EQ(std::filesystem::file_size(dump / "CacheHash0"), 12 + 568u * kFiles);
  EXPECT_TRUE(std::filesystem::exists(dump / "AllCacheRecord.txt"));
}

TEST_F(HostRunTest, ThresholdModeKeepsRecordsOfTheLastPatternAcrossAnUpdateThatTheThresholdsAllow) {
  WriteFile(scratch.Path() / "work" / "settings.ini",
            "threshold_mode = on\n"
            "scan_thresholds = 0, 0; -1, 1  # scanned once or more: one pattern release allowed\n");
  rtshost::HostOptions options = Options(scratch);
  // The pattern folder moved by hand: the stand-in's (libclamav's pattern version is its
  // database's signature release, and a folder moved by hand purges at the next start).
  options.engine.kind = rtshost::EngineKind::kHash;
  options.between = {{rtshost::HostAction::kPatternUpdate, u""}, {rtshost::HostAction::kPatternUpdate, u""}};
  options.passes = 2;
  const HostRun run = RunHostWith(options);
  ASSERT_EQ(run.exitCode, rtshost::kExitOk) << run.err;
  EXPECT_NE(run.out.find("pattern update 1001 -> 1002: records kept;"), std::string::npos) << run.out;
  EXPECT_EQ(Pass(run.out, 2).scanned, kFiles) << "two releases are more than the one allowed";

  options.between = {{rtshost::HostAction::kPatternUpdate, u""}};
  const HostRun next = RunHostWith(options);
  ASSERT_EQ(next.exitCode, rtshost::kExitOk) << next.err;
  EXPECT_EQ(Pass(next.out, 1).scanned, 0) << "reloaded under the same pattern";
  EXPECT_EQ(Pass(next.out, 2).scanned, 0) << "one release is allowed";
  EXPECT_NE(next.out.find("pattern update 1002 -> 1003: records kept;"), std::string::npos) << next.out;
}

TEST_F(HostRunTest, ARollbackUnderThresholdModeSaysWhyEveryRecordWasPurged) {
  WriteFile(scratch.Path() / "work" / "settings.ini", "threshold_mode = on\n");
  rtshost::HostOptions options = Options(scratch);
  // The pattern folder moved by hand: the stand-in's (libclamav's pattern version is its
  // database's signature release, and a folder moved by hand purges at the next start).
  options.engine.kind = rtshost::EngineKind::kHash;
  options.between = {{rtshost::HostAction::kRollback, u""}};
  options.passes = 2;
  const HostRun run = RunHostWith(options);
  ASSERT_EQ(run.exitCode, rtshost::kExitOk) << run.err;
  EXPECT_EQ(Pass(run.out, 2).scanned, kFiles);
  // The version went back: the plug-in purges for it, then again as it records the
  // older version; both reasons are told.
  EXPECT_NE(run.out.find("pattern rollback 1000 -> 999: every record purged (Pattern ver back. Purge realtime scan "
                         "cache.current: 0x3e7 latest: 0x3e8; last version > current ver in recording pattern version. "
                         "Empty cache data. Last ver: 0x3e8 Current ver: 0x3e7)"),
            std::string::npos)
      << run.out;
}

TEST_F(HostRunTest, AMissingFolderOrCrcDifferenceFileEndsTheRunBeforeAnyScan) {
  rtshost::HostOptions options = Options(scratch);
  // The missing folder comes after the good one, so a host that checked each root only on reaching
  // it would already have scanned the tree.
  options.roots.push_back((scratch.Path() / "no-such-folder").u16string());
  HostRun run = RunHostWith(options);
  EXPECT_EQ(run.exitCode, rtshost::kExitUsage);
  EXPECT_NE(run.err.find("cannot scan " + (scratch.Path() / "no-such-folder").string()), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("pass 1"), std::string::npos) << "nothing scanned";

  // Fresh options drop the missing folder; with it still in the list, the second run would fail
  // for the first run's reason.
  options = Options(scratch);
  options.between = {{rtshost::HostAction::kCrcDifference, (scratch.Path() / "no-such-file").u16string()}};
  options.passes = 2;
  run = RunHostWith(options);
  EXPECT_EQ(run.exitCode, rtshost::kExitUsage);
  EXPECT_NE(run.err.find("--crc-diff " + (scratch.Path() / "no-such-file").string()), std::string::npos) << run.err;
  // Neither run may leave this file, since a run that starts the plug-in saves it when it stops.
  EXPECT_FALSE(std::filesystem::exists(CacheFile())) << "the plug-in was never started";
}

// A CRC-difference file that is fine at start but a folder when the action comes is not
// delivered: the run says so where errors go and ends with its own exit code.
TEST_F(HostRunTest, AnActionThatCannotBeDeliveredFailsTheRun) {
  const std::filesystem::path crcFile = scratch.Path() / "crc-source";
  WriteFile(crcFile, "content");
  rtshost::HostOptions options = Options(scratch);
  options.between = {{rtshost::HostAction::kCrcDifference, crcFile.u16string()}};
  options.passes = 2;
  bool replaced = false;
  const HostRun run = RunHostWith(options, [&](const std::u16string&, const rtshost::ScanResult&) {
    static std::mutex once;
    const std::lock_guard<std::mutex> guard(once);
    if (replaced) return;
    std::filesystem::remove(crcFile);
    std::filesystem::create_directory(crcFile);
    replaced = true;
  });
  ASSERT_TRUE(replaced);
  EXPECT_EQ(run.exitCode, rtshost::kExitNotDelivered) << run.err;
  EXPECT_NE(run.err.find("CRC difference not delivered: cannot read " + crcFile.string() + ": not a regular file"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("1 action between passes not delivered"), std::string::npos) << run.err;
  EXPECT_EQ(Pass(run.out, 2).files, kFiles) << "the run goes on";
  EXPECT_TRUE(std::filesystem::exists(CacheFile())) << "and saves the cache file";
}

TEST_F(HostRunTest, MissingPluginLibraryIsNamedAndEndsTheRunBeforeAnyScan) {
  rtshost::HostOptions options = Options(scratch);
  // The path is in the scratch folder and nothing creates it, so loading must fail; the message
  // has to give both the step that failed and the file.
  options.plugin = (scratch.Path() / "no-such-plugin.so").u16string();
  const HostRun run = RunHostWith(options);
  EXPECT_EQ(run.exitCode, rtshost::kExitPlugin);
  EXPECT_NE(run.err.find("cannot load the plug-in library"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no-such-plugin.so"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("pass 1"), std::string::npos);
}

TEST_F(HostRunTest, ALibraryWithoutTheExportsIsRefusedByName) {
  // The reference host's own library is a shared library without the plug-in's exports.
  rtshost::HostOptions options = Options(scratch);
  // The macro is a narrow string literal; putting an empty u"" literal before it makes the
  // compiler join the two into one UTF-16 literal.
  options.plugin = std::u16string(u"" RTS_OTHER_LIBRARY_PATH);
  const HostRun run = RunHostWith(options);
  EXPECT_EQ(run.exitCode, rtshost::kExitPlugin);
  EXPECT_NE(run.err.find("does not export Plugin_Interface_Initialize"), std::string::npos) << run.err;
}

TEST_F(HostRunTest, UnreadableFolderIsSkippedAndCountedAndTheRunGoesOn) {
  const std::filesystem::path locked = scratch.Path() / "tree" / "locked";
  // An extra file beyond the 24 of the tree. If the host got into the folder, it would count 25
  // files seen.
  WriteFile(locked / "hidden.bin", "not reachable");
  // Rights to read anything (root) would defeat permissions: the platform's seam makes
  // the listing fail the same way.
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // With an error code the iterator reports a refused listing there and does not throw. No error
  // means that this user passes the permissions, and only then is the fault set for the same
  // folder.
  std::error_code listing;
  std::filesystem::directory_iterator probe(locked, listing);
  if (!listing) platform::fault::FailListing(locked.u16string());

  const HostRun run = RunHostWith(Options(scratch));
  // The run goes through to its end, but its exit code differs from that of a full run, so a
  // caller can tell that something was left out.
  EXPECT_EQ(run.exitCode, rtshost::kExitSkipped);
  EXPECT_NE(run.err.find("skipped folder " + locked.string()), std::string::npos) << run.err;
  EXPECT_EQ(Summary(run.out, "skipped"), 1) << "one folder";
  EXPECT_EQ(Summary(run.out, "files seen"), kFiles) << "everything else was scanned";
}

// The first two lines are good and the third is not, so the message must count the comment line. A
// partly good file still stops the run before the first pass.
TEST_F(HostRunTest, BadSettingsFileNamesTheLineAndScansNothing) {
  const std::filesystem::path settings = scratch.Path() / "work" / "settings.ini";
  WriteFile(settings, "# my settings\nbucket_depth = 40\nthreshold_mode = maybe\n");
  const HostRun run = RunHostWith(Options(scratch));
  EXPECT_EQ(run.exitCode, rtshost::kExitSettings);
  EXPECT_NE(run.err.find(settings.string() + ":3: threshold_mode expects on or off"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("pass 1"), std::string::npos);
}

// A name in a message is shown visibly: a line end in it cannot forge a line of the
// host's own, a control cannot reach the terminal, and a byte that is not UTF-8 shows as
// itself. Plain names print as they are.
TEST_F(HostRunTest, NamesInMessagesAreShownVisibly) {
  const struct {
    const char* what;
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain", "no such folder", "no such folder"},
      {"a line end forging a line", "x\nrtscache-host: done", "x\\x0artscache-host: done"},
      {"a tab", "a\tb", "a\\x09b"},
      {"ESC", "a\x1b[2J", "a\\x1b[2J"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"a byte that is not UTF-8", "a\xff", "a\\xff"},
      {"a backslash", "a\\b", "a\\b"},
      {"a name that looks like an escape", "a\\xff", "a\\\\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rtshost::HostOptions options = Options(scratch);
    options.roots = {platform::BytesToUtf16Lossless(scratch.Path().string() + "/" + c.name)};
    const HostRun run = RunHostWith(options);
    EXPECT_EQ(run.exitCode, rtshost::kExitUsage);
    EXPECT_NE(run.err.find("rtscache-host: cannot scan " + scratch.Path().string() + "/" + c.shown + ": "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    for (const char byte : run.err.substr(0, run.err.size() - 1)) {
      EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f) << "a control reaches the terminal";
    }
  }
}

// A bucket depth of 0 is no limit: the host takes it, says what memory it costs, and its
// summary says there is no limit.
TEST_F(HostRunTest, ABucketDepthOfZeroIsTakenWithAWarning) {
  const std::filesystem::path settings = scratch.Path() / "work" / "settings.ini";
  WriteFile(settings, "bucket_depth = 0\n");
  const HostRun run = RunHostWith(Options(scratch));
  EXPECT_EQ(run.exitCode, rtshost::kExitOk) << run.err;
  EXPECT_NE(run.err.find("rtscache-host: " + settings.string() +
                         ": bucket_depth = 0: buckets have no limit, so no record is evicted and the cache's "
                         "memory grows with the tree, 640 bytes for each file recorded"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("  capacity             no limit (bucket_depth = 0), " + std::to_string(kFiles) +
                         " files asked in a pass"),
            std::string::npos)
      << run.out;
  const HostRun second = RunHostWith(Options(scratch));
  EXPECT_EQ(Summary(second.out, "scans spared"), kFiles) << "the cache file of depth 0 loads again";
}

// Unlike the default settings file, which a first run writes if it is missing, a file named in the
// options must already be there.
TEST_F(HostRunTest, NamedSettingsFileThatDoesNotExistIsAnError) {
  rtshost::HostOptions options = Options(scratch);
  options.settings = (scratch.Path() / "absent.ini").u16string();
  const HostRun run = RunHostWith(options);
  EXPECT_EQ(run.exitCode, rtshost::kExitSettings);
  EXPECT_NE(run.err.find("does not exist"), std::string::npos) << run.err;
}

TEST_F(HostRunTest, FirstRunWritesTheDefaultSettingsFileWhichReadsBackAsTheDefaults) {
  rtshost::HostOptions options = Options(scratch);
  // The stand-in's pattern folder starts at 1000; libclamav's follows its database.
  options.engine.kind = rtshost::EngineKind::kHash;
  ASSERT_EQ(RunHostWith(options).exitCode, rtshost::kExitOk);
  EXPECT_TRUE(std::filesystem::exists(scratch.Path() / "work" / "settings.ini"));
  EXPECT_TRUE(std::filesystem::exists(scratch.Path() / "work" / "patterns" / "zdr$sig.1000"));
  const HostRun again = RunHostWith(Options(scratch));
  EXPECT_EQ(again.exitCode, rtshost::kExitOk) << again.err;
}

}  // namespace
}  // namespace hosttest
