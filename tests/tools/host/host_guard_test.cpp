// The command-line host against hostile local users and clumsy operators: folders others
// can write, links planted at the names it writes, FIFOs, devices and folders in place
// of what it reads, and a second host on the same folders. Permission checks are of the
// modes and owners the host reads (the tests run as root, who passes the kernel's).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cachefile_check/check_session.h"
#include "host/host_test_support.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/text.h"

#ifndef RTS_HOST_PROGRAM
#error "RTS_HOST_PROGRAM names the built rtscache-host program"
#endif

namespace hosttest {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 54321;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HostGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTree(scratch.Path() / "tree", 6);
    WriteFile(victim, "victim");
  }

  fs::path Work() const { return scratch.Path() / "work"; }
  fs::path CacheFolder() const { return Work() / "install" / "backup" / "30004"; }
  // The inspector's verdict on the cache file: the plug-in's reader's.
  int Inspect() const {
    std::ostringstream out, err;
    return rtsinspect::RunInspector({"--no-records", (CacheFolder() / "Cache.dat").string()}, out, err);
  }

  Scratch scratch;
  fs::path victim = scratch.Path() / "victim";
};

TEST_F(HostGuardTest, AFolderOthersCanWriteOrReplaceIsRefusedWithItsFix) {
  struct Case {
    const char* name;
    const char* below;  // beneath the working folder; empty: the working folder itself
    mode_t mode;
    bool foreign;
  };
  const std::vector<Case> cases = {
      {"group-writable working folder", "", 0770, false},
      {"world-writable working folder", "", 0777, false},
      {"working folder of another user", "", 0700, true},
      {"world-writable installation folder", "install", 0777, false},
      {"group-writable cache file folder", "install/backup/30004", 0770, false},
      {"group-writable backup folder above it", "install/backup", 0775, false},
      {"world-writable dump folder", "dump", 0777, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunHostWith(Options(scratch)).exitCode, rtshost::kExitOk);
    const fs::path folder = std::string(c.below).empty() ? Work() : Work() / c.below;
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    if (c.foreign) {
      ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    }
    const std::string cacheBefore = Read(CacheFolder() / "Cache.dat");
    const HostRun run = RunHostWith(Options(scratch));
    EXPECT_EQ(run.exitCode, rtshost::kExitUntrustedFolder) << run.err;
    EXPECT_NE(run.err.find(folder.string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.foreign ? "chown" : "chmod go-w " + folder.string()), std::string::npos) << run.err;
    EXPECT_EQ(Read(CacheFolder() / "Cache.dat"), cacheBefore) << "nothing loaded, nothing saved";
    fs::remove_all(Work());
  }
}

// Every name the host and the plug-in write during a run with a dump, the final
// statistics and a saved cache file: a link planted there leaves its target untouched.
TEST_F(HostGuardTest, APlantedLinkAtAnyNameWrittenLeavesItsTargetUntouched) {
  const std::vector<std::string> names = {"settings.ini",
                                          "plugin.log",
                                          "scan-cost.txt",
                                          "patterns/zdr$sig.1000",
                                          "stats/AllCacheRecord.txt",
                                          "stats/dump-stdout.txt",
                                          "stats/hash0",
                                          "stats/CacheHash0",
                                          "stats/CacheHash1",
                                          "dump/AllCacheRecord.txt",
                                          "dump/dump-stdout.txt",
                                          "dump/hash1",
                                          "dump/CacheHash2",
                                          "install/backup/30004/Cache.dat",
                                          "install/backup/30004/Cache.dat.lock",
                                          "change-index.dat"};
  for (const std::string& name : names) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(name + (dangling ? ", dangling link" : ", link to a file"));
      fs::remove(victim);
      if (!dangling) WriteFile(victim, "victim");
      for (const char* folder : {"stats", "dump", "patterns", "install/backup/30004"}) {
        fs::create_directories(Work() / folder);
      }
      fs::create_symlink(victim, Work() / name);
      rtshost::HostOptions options = Options(scratch);
      options.between.push_back({rtshost::HostAction::kDump, u""});
      options.passes = 2;
      options.tableStats = true;  // the statistics dump's names are written too
      const HostRun run = RunHostWith(options);
      EXPECT_NE(run.exitCode, -1);
      EXPECT_EQ(fs::exists(victim), !dangling) << run.err;
      if (!dangling) {
        EXPECT_EQ(Read(victim), "victim") << run.err;
      }
      fs::remove_all(Work());
    }
  }
}

// A link planted in place of any folder beneath the working folder: nothing is written
// where it points, and the message names the link.
TEST_F(HostGuardTest, APlantedLinkAtAnyFolderLevelIsRefusedAndItsTargetStaysEmpty) {
  const fs::path elsewhere = scratch.Path() / "elsewhere";
  for (const char* level : {"install", "install/backup", "install/backup/30004", "dump", "stats", "patterns"}) {
    SCOPED_TRACE(level);
    fs::remove_all(Work());
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    fs::create_directories((Work() / level).parent_path());
    fs::create_symlink(elsewhere, Work() / level);
    const HostRun run = RunHostWith(Options(scratch));
    EXPECT_EQ(run.exitCode, rtshost::kExitWorkFolder) << run.err;
    EXPECT_NE(run.err.find((Work() / level).string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("never reached through a link"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << run.err;
  }
}

// A hard link planted at a name the host or the plug-in appends to or locks, pointing at
// a file elsewhere: that file is never written.
TEST_F(HostGuardTest, AHardLinkAtANameAppendedToOrLockedLeavesItsTargetUntouched) {
  const std::vector<std::string> names = {"plugin.log", "history.jsonl", "install/backup/30004/Cache.dat.lock",
                                          "dump/AllCacheRecord.txt", "dump/dump-stdout.txt"};
  rtshost::HostOptions options = Options(scratch);
  options.between.push_back({rtshost::HostAction::kDump, u""});
  options.passes = 2;
  options.logLevels = "3";  // the log file is written
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(RunHostWith(options).exitCode, rtshost::kExitOk);
    WriteFile(victim, "victim");
    fs::remove(Work() / name);
    fs::create_hard_link(victim, Work() / name);
    const HostRun run = RunHostWith(options);
    EXPECT_NE(run.exitCode, -1);
    EXPECT_EQ(Read(victim), "victim") << run.err;
    if (name.rfind("dump/AllCacheRecord.txt", 0) != 0) {  // the plug-in logs that one
      EXPECT_NE((run.out + run.err).find((Work() / name).string()), std::string::npos) << run.out << run.err;
      EXPECT_NE((run.out + run.err).find("a second name (a hard link)"), std::string::npos) << run.out << run.err;
    }
    fs::remove_all(Work());
  }
}

// Files of ours that another user owns, or that group or others may write, are not
// believed: the run says which file and the fix, and trusts nothing from it.
TEST_F(HostGuardTest, AFileOfOursThatOthersCouldHaveWrittenIsRefusedWithItsFix) {
  struct Case {
    const char* name;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"settings.ini", rtshost::kExitSettings},
      {"change-index.dat", rtshost::kExitOk},
      {"install/backup/30004/Cache.dat", rtshost::kExitOk},
  };
  for (const Case& c : cases) {
    for (const bool foreign : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (foreign ? ", another user's" : ", writable by others"));
      ASSERT_EQ(RunHostWith(Options(scratch)).exitCode, rtshost::kExitOk);
      const fs::path file = Work() / c.name;
      if (foreign) {
        ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
      } else {
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
      }
      const HostRun run = RunHostWith(Options(scratch));
      EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
      EXPECT_NE(run.err.find(file.string()), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("chmod go-w"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("chown"), std::string::npos) << run.err;
      if (c.exitCode == rtshost::kExitOk) {
        EXPECT_EQ(Summary(run.out, "scans spared"), 0) << "nothing believed from the file: " << run.out;
      }
      fs::remove_all(Work());
    }
  }
}

// What the operator is told about odd things at the host's names.
TEST_F(HostGuardTest, OddThingsAtTheHostsNamesAreSaidAsWhatTheyAre) {
  // A FIFO at the cache file's name: refused, and said so.
  ASSERT_EQ(RunHostWith(Options(scratch)).exitCode, rtshost::kExitOk);
  fs::remove(CacheFolder() / "Cache.dat");
  ASSERT_EQ(::mkfifo((CacheFolder() / "Cache.dat").c_str(), 0600), 0);
  HostRun run = RunHostWith(Options(scratch));
  EXPECT_EQ(run.out.find("none yet"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Cache.dat: refused: a link or a special file (a FIFO, a device or a socket) is in its place"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
  fs::remove_all(Work());

  // A sticky folder everyone may write (as /tmp is): a folder of one's own is the fix.
  fs::create_directories(Work());
  ASSERT_EQ(::chmod(Work().c_str(), 01777), 0);
  run = RunHostWith(Options(scratch));
  EXPECT_EQ(run.exitCode, rtshost::kExitUntrustedFolder) << run.err;
  EXPECT_EQ(run.err.find("chmod go-w"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("a folder of your own"), std::string::npos) << run.err;
  fs::remove_all(Work());

  // A regular file named as the working folder.
  WriteFile(Work(), "a file");
  run = RunHostWith(Options(scratch));
  EXPECT_EQ(run.exitCode, rtshost::kExitWorkFolder) << run.err;
  EXPECT_NE(run.err.find("is a file, not a folder"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("exists already"), std::string::npos) << run.err;
  fs::remove(Work());

  // The change index deleted, the cache file kept: why every file is scanned.
  ASSERT_EQ(RunHostWith(Options(scratch)).exitCode, rtshost::kExitOk);
  fs::remove(Work() / "change-index.dat");
  run = RunHostWith(Options(scratch));
  EXPECT_EQ(run.exitCode, rtshost::kExitOk) << run.err;
  EXPECT_NE(run.err.find((Work() / "change-index.dat").string() + " is missing"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("every file is scanned once"), std::string::npos) << run.err;
  EXPECT_EQ(Summary(run.out, "scans spared"), 0) << run.out;
}

TEST_F(HostGuardTest, WhatARunWritesIsForTheOwnerOnly) {
  rtshost::HostOptions options = Options(scratch);
  options.between.push_back({rtshost::HostAction::kDump, u""});
  options.passes = 2;
  options.tableStats = true;
  const HostRun run = RunHostWith(options);
  ASSERT_EQ(run.exitCode, rtshost::kExitOk) << run.err;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(Work())) {
    const fs::perms mode = fs::symlink_status(entry.path()).permissions() & fs::perms::all;
    if (entry.is_directory()) {
      EXPECT_EQ(mode, fs::perms::owner_all) << entry.path();
    } else {
      EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write) << entry.path();
      ++files;
    }
  }
  EXPECT_GE(files, 8) << "settings, log, cost, pattern, cache file, lock, reports and dumps";
}

// A FIFO, a device or a folder in place of what the host reads fails at once with a
// message naming it (a hang fails by the test's timeout).
TEST_F(HostGuardTest, AFifoADeviceOrAFolderInPlaceOfAnInputFailsAtOnce) {
  struct Kind {
    const char* name;
    std::function<void(const fs::path&)> make;
    int exitWithCacheFile;  // a FIFO is replaced by the save; a folder cannot be
  };
  const std::vector<Kind> kinds = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, rtshost::kExitOk},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, rtshost::kExitNotSaved},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    fs::create_directories(CacheFolder());
    // The default settings file and the cache file: refused, named.
    kind.make(Work() / "settings.ini");
    HostRun run = RunHostWith(Options(scratch));
    EXPECT_EQ(run.exitCode, rtshost::kExitSettings);
    EXPECT_NE(
        run.err.find("cannot read the settings file " + (Work() / "settings.ini").string() + ": not a regular file"),
        std::string::npos)
        << run.err;
    fs::remove(Work() / "settings.ini");
    kind.make(CacheFolder() / "Cache.dat");
    rtshost::HostOptions options = Options(scratch);
    options.logLevels = "3";
    run = RunHostWith(options);
    EXPECT_EQ(run.exitCode, kind.exitWithCacheFile) << run.err;
    EXPECT_NE(Read(Work() / "plugin.log").find("Open file for deserialize failed."), std::string::npos);
    fs::remove_all(Work());
  }
  // Named by the operator: the settings file and the CRC-difference file, devices too.
  const fs::path fifo = scratch.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& input : {fifo, fs::path("/dev/zero"), fs::path("/dev/null"), scratch.Path() / "tree"}) {
    SCOPED_TRACE(input.string());
    rtshost::HostOptions options = Options(scratch);
    options.settings = input.u16string();
    HostRun run = RunHostWith(options);
    EXPECT_EQ(run.exitCode, rtshost::kExitSettings) << run.err;
    EXPECT_NE(run.err.find(input.string()), std::string::npos) << run.err;
    // An action that cannot be delivered is refused before the first scan.
    options = Options(scratch);
    options.between.push_back({rtshost::HostAction::kCrcDifference, input.u16string()});
    options.passes = 2;
    run = RunHostWith(options);
    EXPECT_EQ(run.exitCode, rtshost::kExitUsage) << run.err;
    EXPECT_NE(run.err.find("--crc-diff " + input.string() + ": cannot read " + input.string() + ": not a regular file"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("pass 1"), std::string::npos) << "nothing scanned";
  }
}

// An earlier statistics dump that cannot be removed is not read back as this run's: the
// tables are said to be unknown. (A folder at the report's name cannot be deleted as a file.)
TEST_F(HostGuardTest, AnEarlierStatisticsDumpThatStaysIsNotReportedAsThisRuns) {
  fs::create_directories(Work() / "stats" / "AllCacheRecord.txt");
  rtshost::HostOptions options = Options(scratch);
  options.tableStats = true;
  const HostRun run = RunHostWith(options);
  EXPECT_NE(run.out.find("not known: an earlier dump's " + (Work() / "stats" / "AllCacheRecord.txt").string() +
                         " cannot be removed"),
            std::string::npos)
      << run.out;
}

// A second host on the same folder is told which process holds the cache file.
TEST_F(HostGuardTest, ASecondHostIsToldWhoHoldsTheCacheFile) {
  ASSERT_EQ(RunHostWith(Options(scratch)).exitCode, rtshost::kExitOk);
  const std::string saved = Read(CacheFolder() / "Cache.dat");
  platform::FileLock holder;
  uint32_t other = 0;
  ASSERT_EQ(holder.Acquire((CacheFolder() / "Cache.dat.lock").u16string(), false, &other).Code(),
            platform::StatusCode::kOk);
  const HostRun run = RunHostWith(Options(scratch));
  EXPECT_EQ(run.exitCode, rtshost::kExitLocked);
  EXPECT_NE(run.err.find("process " + std::to_string(platform::CurrentProcessId()) + " holds"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("--wait-lock"), std::string::npos) << run.err;
  EXPECT_EQ(Read(CacheFolder() / "Cache.dat"), saved);
}

// Two host programs started together on one folder: one runs, the other is refused (or,
// with --wait-lock, waits its turn); the cache file left always loads.
TEST_F(HostGuardTest, TwoHostsStartedTogetherAlwaysLeaveACacheFileThatLoads) {
  const std::vector<std::string> common = {"--work", Work().string(), "--threads",
                                           "2",      "--no-progress", (scratch.Path() / "tree").string()};
  int refused = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool wait = round % 2 == 1;
    std::vector<std::string> args = common;
    if (wait) args.push_back("--wait-lock");
    const platform::ProcessId first = platform::StartProcess(RTS_HOST_PROGRAM, args);
    const platform::ProcessId second = platform::StartProcess(RTS_HOST_PROGRAM, args);
    ASSERT_NE(first, platform::kNoProcess);
    ASSERT_NE(second, platform::kNoProcess);
    int codes[2] = {-1, -1};
    ASSERT_TRUE(platform::WaitProcess(first, &codes[0]));
    ASSERT_TRUE(platform::WaitProcess(second, &codes[1]));
    for (int code : codes) {
      EXPECT_TRUE(code == rtshost::kExitOk || (!wait && code == rtshost::kExitLocked)) << code;
      if (code == rtshost::kExitLocked) ++refused;
    }
    EXPECT_TRUE(codes[0] == rtshost::kExitOk || codes[1] == rtshost::kExitOk);
    EXPECT_EQ(Inspect(), rtsinspect::kExitValid);
  }
  std::cout << "  second host refused in " << refused << " of 10 rounds without --wait-lock\n";
}

TEST_F(HostGuardTest, TemporariesOfASaveThatDiedAreRemovedAndARunningWritersKept) {
  ASSERT_EQ(RunHostWith(Options(scratch)).exitCode, rtshost::kExitOk);
  // A process that has ended: its id names no writer any more.
  const platform::ProcessId ended = platform::StartProcess("/bin/true", {});
  ASSERT_NE(ended, platform::kNoProcess);
  int status = -1;
  ASSERT_TRUE(platform::WaitProcess(ended, &status));
  const std::string dead = std::to_string(ended);
  const std::string running = std::to_string(::getppid());
  struct Planted {
    fs::path path;
    bool removed;
  };
  const std::vector<Planted> planted = {
      {CacheFolder() / ("Cache.dat." + dead + "-0.tmp"), true},
      {CacheFolder() / ("Cache.dat." + dead + "-17.tmp"), true},
      {Work() / ("change-index.dat." + dead + "-2.tmp"), true},
      {CacheFolder() / ("Cache.dat." + running + "-0.tmp"), false},  // a writer still at work
      {CacheFolder() / "Cache.dat.tmp", true},  // an older writer's fixed name: the save deletes it
      {CacheFolder() / ("Cache.dat." + dead + "-x.tmp"), false},
      {Work() / ("notes." + dead + "-0.txt"), false},
  };
  for (const Planted& file : planted) WriteFile(file.path, "partial");
  const fs::path folderNamed = CacheFolder() / ("sub." + dead + "-0.tmp");
  fs::create_directory(folderNamed);

  const HostRun run = RunHostWith(Options(scratch));
  ASSERT_EQ(run.exitCode, rtshost::kExitOk) << run.err;
  for (const Planted& file : planted) EXPECT_EQ(fs::exists(file.path), !file.removed) << file.path;
  EXPECT_TRUE(fs::is_directory(folderNamed));
  EXPECT_NE(run.err.find("removed 2 temporary files left in " + CacheFolder().string()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("removed 1 temporary file left in " + Work().string()), std::string::npos) << run.err;
  EXPECT_EQ(Inspect(), 0);
}

TEST_F(HostGuardTest, LogRecordsGoToTarnLogFileWithTheirUtcTime) {
  const fs::path named = scratch.Path() / "records.log";
  ASSERT_EQ(::setenv("TARN_LOG_FILE", named.c_str(), 1), 0);
  const HostRun run = RunHostWith(Options(scratch));
  ::unsetenv("TARN_LOG_FILE");
  ASSERT_EQ(run.exitCode, rtshost::kExitOk) << run.err;
  EXPECT_FALSE(fs::exists(Work() / "plugin.log"));
  // The first run has no cache file to load: the plug-in's warning says so.
  std::istringstream lines(Read(named));
  std::string line;
  int records = 0;
  const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ L[1-5] \[[A-Za-z ]+\] \S+:\d+ .*)");
  while (std::getline(lines, line)) {
    ++records;
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
  }
  EXPECT_GT(records, 0);
  EXPECT_EQ(fs::status(named).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace hosttest
