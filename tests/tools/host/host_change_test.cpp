// The host's verdicts across runs: a file changed in any way between two runs, or while
// it is scanned, is scanned again and the others are spared; names are the files they
// are, byte for byte; and CRC entries survive a restart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "host/host_test_support.h"
#include "platform/stop_signals.h"
#include "platform/text.h"
#include "rtscache_host/cache_file_start.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/content_hash.h"
#include "rtscache_host/scan_engine.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 12;

void Append(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Empties the file and writes other bytes of the same size, then puts its modification
// time back, as a careful intruder would.
void TruncateAndRewrite(const fs::path& path) {
  const fs::file_time_type written = fs::last_write_time(path);
  const auto size = static_cast<size_t>(fs::file_size(path));
  fs::resize_file(path, 0);
  Append(path, std::string(size, '#'));
  fs::last_write_time(path, written);
}

struct ChangeCase {
  const char* name;
  void (*change)(const fs::path& file, const fs::path& other);
};

const ChangeCase kChanges[] = {
    {"Append", [](const fs::path& file, const fs::path&) { Append(file, "x"); }},
    {"SameSizeEditWithTheTimeRestored",
     [](const fs::path& file, const fs::path&) {
       const fs::file_time_type written = fs::last_write_time(file);
       std::fstream(file, std::ios::binary | std::ios::in | std::ios::out).write("#", 1);
       fs::last_write_time(file, written);
     }},
    {"CopyOver",
     [](const fs::path& file, const fs::path& other) {
       // As cp does it: the target truncated and written, the same file kept.
       std::ifstream in(other, std::ios::binary);
       std::ofstream(file, std::ios::binary | std::ios::trunc) << in.rdbuf();
     }},
    {"DeleteAndRecreate",
     [](const fs::path& file, const fs::path&) {
       const auto size = static_cast<size_t>(fs::file_size(file));
       fs::remove(file);
       WriteFile(file, std::string(size, '%'));
     }},
    {"RenameOver",
     [](const fs::path& file, const fs::path&) {
       WriteFile(file.string() + ".new", "renamed over");
       fs::rename(file.string() + ".new", file);
     }},
    {"TruncateAndRewrite", [](const fs::path& file, const fs::path&) { TruncateAndRewrite(file); }},
};

class HostChangeTest : public ::testing::TestWithParam<ChangeCase> {
 protected:
  void SetUp() override { files = MakeTree(scratch.Path() / "tree", kFiles); }

  Scratch scratch;
  std::vector<fs::path> files;
};

TEST_P(HostChangeTest, TheNextRunScansExactlyTheChangedFile) {
  const rtshost::HostOptions options = Options(scratch);
  const HostRun first = RunHostWith(options);
  ASSERT_EQ(first.exitCode, rtshost::kExitOk) << first.err;
  ASSERT_EQ(Summary(first.out, "scans run"), kFiles) << first.out;

  GetParam().change(files[4], files[7]);
  WaitForFileClock(scratch.Path());
  const HostRun second = RunHostWith(options);
  ASSERT_EQ(second.exitCode, rtshost::kExitOk) << second.err;
  EXPECT_EQ(Summary(second.out, "scans run"), 1) << second.out;
  EXPECT_EQ(Summary(second.out, "scans spared"), kFiles - 1) << second.out;

  // Scanned once, recorded under its new version: spared from then on.
  const HostRun third = RunHostWith(options);
  EXPECT_EQ(Summary(third.out, "scans run"), 0) << third.out;
}

INSTANTIATE_TEST_SUITE_P(Changes, HostChangeTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// Another medium mounted where a folder was, holding copies with the same names, sizes
// and times: other files, on another device.
TEST_F(HostChangeTest, FilesOfAnotherMediumMountedInPlaceAreScanned) {
#ifdef _WIN32
  GTEST_SKIP() << "mounting is a POSIX case";
#else
  const rtshost::HostOptions options = Options(scratch);
  ASSERT_EQ(RunHostWith(options).exitCode, rtshost::kExitOk);
  const fs::path folder = scratch.Path() / "tree" / "d1";
  const fs::path copies = scratch.Path() / "copies";
  ASSERT_EQ(std::system(("cp -a '" + folder.string() + "' '" + copies.string() + "'").c_str()), 0);
  if (std::system(("mount -t tmpfs -o size=1m rtscache-test '" + folder.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this system refuses to mount a tmpfs here (not root?)";
  }
  const int copied = std::system(("cp -a '" + copies.string() + "/.' '" + folder.string() + "'").c_str());
  WaitForFileClock(scratch.Path());
  const HostRun run = RunHostWith(options);
  EXPECT_EQ(std::system(("umount '" + folder.string() + "'").c_str()), 0) << "the tmpfs stays mounted";
  ASSERT_EQ(copied, 0);
  int inFolder = 0;
  for (const fs::path& file : files) inFolder += file.string().rfind(folder.string(), 0) == 0 ? 1 : 0;
  EXPECT_EQ(Summary(run.out, "scans run"), inFolder) << run.out;
  EXPECT_EQ(Summary(run.out, "scans spared"), kFiles - inFolder) << run.out;
#endif
}

TEST_F(HostChangeTest, AFileChangedDuringItsScanIsNotRecordedCleanAndIsScannedNextTime) {
  const rtshost::HostOptions options = Options(scratch);
  const std::u16string target = fs::canonical(files[4]).u16string();
  std::once_flag changed;
  const HostRun first = RunHostWith(options, [&](const std::u16string& path, const rtshost::ScanResult&) {
    if (path == target) std::call_once(changed, [&] { Append(files[4], "written while it was read"); });
  });
  ASSERT_EQ(first.exitCode, rtshost::kExitOk) << first.err;
  EXPECT_NE(first.out.find("not recorded         1 changed during their scan"), std::string::npos) << first.out;

  WaitForFileClock(scratch.Path());
  const HostRun second = RunHostWith(options);
  EXPECT_EQ(Summary(second.out, "scans run"), 1) << second.out;
  EXPECT_EQ(Summary(second.out, "scans spared"), kFiles - 1) << second.out;
}

TEST_F(HostChangeTest, AFileWrittenJustBeforeItsScanIsScannedAgainOnceTheClockHasMoved) {
  const rtshost::HostOptions options = Options(scratch);
  ASSERT_EQ(RunHostWith(options).exitCode, rtshost::kExitOk);
  // No wait: a second write within the same clock tick could leave every time as is.
  Append(files[2], "y");
  const HostRun second = RunHostWith(options);
  EXPECT_EQ(Summary(second.out, "scans run"), 1) << second.out;
  WaitForFileClock(scratch.Path());
  const HostRun third = RunHostWith(options);
  const int64_t scanned = Summary(third.out, "scans run");
  EXPECT_TRUE(scanned == 0 || (scanned == 1 && third.out.find("too recently to trust") != std::string::npos))
      << third.out;
  const HostRun fourth = RunHostWith(options);
  EXPECT_EQ(Summary(fourth.out, "scans run"), 0) << fourth.out;
}

TEST(HostNames, EveryNameIsReadAsTheFileItNamesAndKeysNeverMerge) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16 already: nothing is converted";
#endif
  Scratch scratch;
  const fs::path tree = scratch.Path() / "tree";
  // Each file a size of its own, to tell which content was read under which name.
  const std::map<std::string, size_t> named = {
      {"a\xff", 1000},        // not UTF-8
      {"a\xef\xbf\xbd", 10},  // the decoy: what a lossy conversion makes of it
      {"x\\y", 300},          // a backslash is a character of the name
      {"x/y", 7},             // the decoy of the one above
      {"b\xed\xb2\x80", 42},  // a surrogate's encoding: not UTF-8 either
      {"b\xed\xb2\x80\xff", 43},
  };
  for (const auto& [name, size] : named) WriteFile(tree / name, std::string(size, 'n'));
  WaitForFileClock(scratch.Path());
  std::map<std::u16string, uint64_t> expected;
  for (const auto& [name, size] : named) {
    expected[platform::BytesToUtf16Lossless((fs::canonical(tree) / name).string())] = size;
  }

  std::mutex lock;
  std::map<std::u16string, uint64_t> read;
  const rtshost::HostOptions options = Options(scratch);
  const HostRun first = RunHostWith(options, [&](const std::u16string& path, const rtshost::ScanResult& result) {
    std::lock_guard<std::mutex> hold(lock);
    read[path] = result.bytes;
  });
  ASSERT_EQ(first.exitCode, rtshost::kExitOk) << first.err;
  EXPECT_EQ(read, expected);
  const HostRun second = RunHostWith(options);
  EXPECT_EQ(Summary(second.out, "scans spared"), static_cast<int64_t>(named.size())) << second.out;
}

TEST(HostNames, APathLongerThanTheSystemTakesIsScannedEveryTimeAndCounted) {
#ifdef _WIN32
  GTEST_SKIP() << "a path over PATH_MAX is a POSIX case";
#endif
  Scratch scratch;
  const fs::path tree = scratch.Path() / "tree";
  WriteFile(tree / "short.txt", "short");
  // Twenty levels of 250 characters: more than PATH_MAX, made a level at a time.
  const fs::path start = fs::current_path();
  fs::current_path(tree);
  for (int level = 0; level < 20; ++level) {
    const std::string name(250, static_cast<char>('a' + level));
    fs::create_directory(name);
    fs::current_path(name);
  }
  std::ofstream("deep.txt") << "deep";
  fs::current_path(tree);
  fs::current_path(start);
  WaitForFileClock(scratch.Path());

  const rtshost::HostOptions options = Options(scratch);
  for (int run = 0; run < 2; ++run) {
    const HostRun done = RunHostWith(options);
    ASSERT_EQ(done.exitCode, rtshost::kExitOk) << done.err;
    EXPECT_EQ(Summary(done.out, "files seen"), 2) << done.out;
    EXPECT_EQ(Summary(done.out, "scans run"), run == 0 ? 2 : 1) << "the deep file every time: " << done.out;
    EXPECT_EQ(Summary(done.out, "not cacheable"), 1) << done.out;
  }
}

// A save that fails (here: the installation folder on a full file system) is an error of
// its own, not a success-looking summary.
TEST(HostSave, ACacheFileThatCannotBeSavedIsSaidAndEndsTheRunWithItsOwnCode) {
#ifdef _WIN32
  GTEST_SKIP() << "mounting is a POSIX case";
#else
  Scratch scratch;
  MakeTree(scratch.Path() / "tree", 200);  // a cache file of about 110 KiB
  const fs::path install = scratch.Path() / "work" / "install";
  fs::create_directories(install);
  if (std::system(
          ("mount -t tmpfs -o size=64k,mode=0700 rtscache-test '" + install.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this system refuses to mount a tmpfs here (not root?)";
  }
  const HostRun run = RunHostWith(Options(scratch));
  EXPECT_EQ(std::system(("umount '" + install.string() + "'").c_str()), 0) << "the tmpfs stays mounted";
  EXPECT_EQ(run.exitCode, rtshost::kExitNotSaved) << run.out << run.err;
  EXPECT_NE(run.err.find("was not saved"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("cache file           NOT SAVED"), std::string::npos) << run.out;
#endif
}

// A cache file the plug-in cannot use is said at start and kept under a name of its own,
// never overwritten unseen; the next start loads the new one.
TEST(HostCacheFile, ARefusedCacheFileIsSaidAndKeptBesideTheNewOne) {
  const struct {
    const char* name;
    std::function<void(const fs::path& cacheFile, const fs::path& work)> spoil;
  } cases[] = {
      {"cut short", [](const fs::path& file, const fs::path&) { fs::resize_file(file, fs::file_size(file) - 100); }},
      {"not a cache file", [](const fs::path& file, const fs::path&) { WriteFile(file, std::string(4096, 'x')); }},
      {"another bucket depth",
       [](const fs::path&, const fs::path& work) { WriteFile(work / "settings.ini", "bucket_depth = 40\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    MakeTree(scratch.Path() / "tree", kFiles);
    const rtshost::HostOptions options = Options(scratch);
    ASSERT_EQ(RunHostWith(options).exitCode, rtshost::kExitOk);
    const fs::path folder = scratch.Path() / "work" / "install" / "backup" / "30004";
    c.spoil(folder / "Cache.dat", scratch.Path() / "work");
    const std::string spoiled = [&] {
      std::ifstream in(folder / "Cache.dat", std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();

    const HostRun refused = RunHostWith(options);
    EXPECT_EQ(refused.exitCode, rtshost::kExitOk) << refused.err;
    EXPECT_NE(refused.err.find("REFUSED by the plug-in"), std::string::npos) << refused.err;
    EXPECT_EQ(Summary(refused.out, "scans run"), kFiles) << refused.out;
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("Cache.dat.refused-", 0) == 0) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
#ifndef _WIN32
    // Moved or copied, never a second name of a live cache file.
    struct stat st {};
    ASSERT_EQ(::stat(kept[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
#endif
    std::ifstream in(kept[0], std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), spoiled);
    EXPECT_NE(refused.err.find(kept[0].string()), std::string::npos) << refused.err;

    const HostRun next = RunHostWith(options);
    EXPECT_EQ(next.err.find("REFUSED"), std::string::npos) << next.err;
    EXPECT_EQ(Summary(next.out, "scans spared"), kFiles) << next.out;
  }
}

// While the plug-in loads the cache file, nothing is beside it but the file itself: a host
// killed then leaves nothing behind. Only a judged and refused file is kept, at most
// kKeptRefusedFiles of them, and a second name of the live file (as older hosts left
// them before each load) goes.
TEST(HostCacheFile, RefusedFilesAreOnlyJudgedOnesAndDoNotPileUp) {
#ifdef _WIN32
  GTEST_SKIP() << "link counts and hard links are the POSIX side's";
#else
  Scratch scratch;
  MakeTree(scratch.Path() / "tree", 6);
  const rtshost::HostOptions options = Options(scratch);
  ASSERT_EQ(RunHostWith(options).exitCode, rtshost::kExitOk);
  const fs::path folder = scratch.Path() / "work" / "install" / "backup" / "30004";
  const fs::path cacheFile = folder / "Cache.dat";
  const auto names = [&folder] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<std::string> before = names();
  {
    rtshost::CacheFileWatch watch(platform::Utf8ToUtf16(cacheFile.string()));
    EXPECT_EQ(names(), before) << "a kill during the load would leave what is made here";
    struct stat st {};
    ASSERT_EQ(::stat(cacheFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
  }
  EXPECT_EQ(names(), before);

  // Refused files of earlier runs, and a second name of the live file.
  for (int i = 0; i < 5; ++i) {
    WriteFile(folder / ("Cache.dat.refused-2020010" + std::to_string(i + 1) + "T000000Z"), std::string(100, 'r'));
  }
  fs::create_hard_link(cacheFile, folder / "Cache.dat.refused-20990101T000000Z");
  const HostRun run = RunHostWith(options);
  ASSERT_EQ(run.exitCode, rtshost::kExitOk) << run.err;
  EXPECT_EQ(run.err.find("REFUSED"), std::string::npos) << run.err;
  std::vector<std::string> kept;
  for (const std::string& name : names()) {
    if (name.rfind("Cache.dat.refused-", 0) == 0) kept.push_back(name);
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"Cache.dat.refused-20200103T000000Z", "Cache.dat.refused-20200104T000000Z",
                                            "Cache.dat.refused-20200105T000000Z"}));
  EXPECT_EQ(rtshost::kKeptRefusedFiles, kept.size());
#endif
}

// Ctrl-C in the middle of a pass: the files in hand are finished, the cache file is saved,
// the summary printed, and the exit code is 130; the next run spares what was scanned.
TEST(HostStop, AnInterruptedRunSavesWhatItScannedAndTheNextRunSparesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows delivers Ctrl-C as a console event, which a test cannot raise in-process";
#endif
  Scratch scratch;
  MakeTree(scratch.Path() / "tree", 60);
  rtshost::HostOptions options = Options(scratch);
  options.threads = 1;
  std::atomic<int> scans{0};
  const HostRun stopped = RunHostWith(options, [&](const std::u16string&, const rtshost::ScanResult&) {
    if (++scans == 10) std::raise(SIGINT);
  });
  platform::StopSignals::ClearForTest();
  EXPECT_EQ(stopped.exitCode, 130) << stopped.err;
  EXPECT_NE(stopped.err.find("stopped by SIGINT"), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.out.find("cache file           saved"), std::string::npos) << stopped.out;
  const int64_t scanned = Summary(stopped.out, "scans run");
  EXPECT_GE(scanned, 10);
  EXPECT_LT(scanned, 60) << "the pass stopped early";

  const HostRun next = RunHostWith(options);
  EXPECT_EQ(next.exitCode, rtshost::kExitOk) << next.err;
  EXPECT_EQ(Summary(next.out, "scans spared"), scanned) << next.out;
  EXPECT_EQ(Summary(next.out, "scans run"), 60 - scanned) << next.out;
}

TEST(HostCrc, ACrcDifferenceAfterARestartPurgesTheFileThatCarriesIt) {
  Scratch scratch;
  const std::vector<fs::path> files = MakeTree(scratch.Path() / "tree", kFiles);
  rtshost::HostOptions options = Options(scratch);
  ASSERT_EQ(RunHostWith(options).exitCode, rtshost::kExitOk);

  // A new process: the plug-in's CRC index starts empty; the host hands the entries back.
  options.passes = 2;
  options.between = {{rtshost::HostAction::kCrcDifference, files[3].u16string()}};
  const HostRun run = RunHostWith(options);
  ASSERT_EQ(run.exitCode, rtshost::kExitOk) << run.err;
  EXPECT_EQ(Pass(run.out, 1).scanned, 0) << run.out;
  EXPECT_NE(run.out.find("CRC entries of " + std::to_string(kFiles) + " handed back"), std::string::npos) << run.out;
  EXPECT_EQ(Pass(run.out, 2).scanned, 1) << run.out;
}

TEST(ChangeIndexFile, ComesBackWholeOrNotAtAll) {
  Scratch scratch;
  const std::u16string file = (scratch.Path() / "change-index.dat").u16string();
  rtshost::ChangeIndex index;
  platform::FileToken token;
  token.device = 7;
  token.file = 42;
  token.size = 1000;
  token.changedNs = 1234567890123;
  uint8_t crc[3][RTS_CRC_KEY_BYTES] = {{1}, {2}, {3}};
  index.Record(u"/tree/a", token, 0xabcd, rtshost::CrcEntries{3, crc});
  index.Record(u"/tree/b\xdcff", token, 0x1234, rtshost::CrcEntries{0, nullptr});
  std::string error;
  ASSERT_TRUE(index.Save(file, &error)) << error;

  rtshost::ChangeIndex loaded;
  std::string problem;
  loaded.Load(file, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(loaded.Compare(u"/tree/a", token), rtshost::ChangeIndex::Verdict::kSame);
  EXPECT_EQ(loaded.Compare(u"/tree/b\xdcff", token), rtshost::ChangeIndex::Verdict::kSame);
  EXPECT_EQ(loaded.Compare(u"/tree/c", token), rtshost::ChangeIndex::Verdict::kUnknown);
  platform::FileToken moved = token;
  moved.changedNs += 1;
  EXPECT_EQ(loaded.Compare(u"/tree/a", moved), rtshost::ChangeIndex::Verdict::kChanged);
  std::vector<std::pair<uint32_t, uint32_t>> replayed;
  loaded.ForEachCrc([&](uint32_t hash, const rtshost::CrcEntries& entries) {
    replayed.emplace_back(hash, entries.count);
    EXPECT_EQ(std::memcmp(entries.entries, crc, sizeof(crc)), 0);
  });
  EXPECT_EQ(replayed, (std::vector<std::pair<uint32_t, uint32_t>>{{0xabcd, 3}}));

  // A torn or altered file is refused whole: every file is new, and the reason is said.
  const std::string whole = [&] {
    std::ifstream in(scratch.Path() / "change-index.dat", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  const struct {
    const char* name;
    std::string bytes;
  } damaged[] = {
      {"cut short", whole.substr(0, whole.size() - 1)},
      {"cut inside an entry", whole.substr(0, 40)},
      {"one bit flipped",
       [&] {
         std::string b = whole;
         b[30] ^= 1;
         return b;
       }()},
      {"empty", ""},
  };
  for (const auto& c : damaged) {
    WriteFile(scratch.Path() / "change-index.dat", c.bytes);
    loaded.Load(file, &problem);
    EXPECT_NE(problem, "") << c.name;
    EXPECT_EQ(loaded.Size(), 0u) << c.name;
  }
  std::filesystem::remove(scratch.Path() / "change-index.dat");
  loaded.Load(file, &problem);
  EXPECT_EQ(problem, "") << "no index yet is no problem";
}

// A file not wholly judged is recalled only with its token under the stamp it was
// judged under; it comes back from the file, and an index of the first version (clean
// entries only) is still read.
TEST(ChangeIndexFile, KeepsWhatWasNotWhollyJudgedUnderItsStamp) {
  Scratch scratch;
  const std::u16string file = (scratch.Path() / "change-index.dat").u16string();
  platform::FileToken token;
  token.file = 9;
  token.size = 5u << 20;
  const rtshost::JudgementStamp release1{{1}};
  const rtshost::JudgementStamp release2{{2}};
  const std::string limit = "Heuristics.Limits.Exceeded.MaxFileSize";

  rtshost::ChangeIndex index;
  std::string recalled;
  index.RememberNotJudged(u"/tree/big", token, limit);
  EXPECT_EQ(index.Size(), 0u) << "without a stamp nothing is kept";
  index.SetJudgementStamp(release1);
  index.RememberNotJudged(u"/tree/big", token, limit);
  index.Record(u"/tree/clean", token, 0x77, rtshost::CrcEntries{0, nullptr});
  EXPECT_EQ(index.Compare(u"/tree/big", token), rtshost::ChangeIndex::Verdict::kSame);
  EXPECT_FALSE(index.RecallNotJudged(u"/tree/clean", token, &recalled)) << "a clean entry is no limit";
  std::string error;
  ASSERT_TRUE(index.Save(file, &error)) << error;

  rtshost::ChangeIndex loaded;
  std::string problem;
  loaded.Load(file, &problem);
  ASSERT_EQ(problem, "");
  EXPECT_FALSE(loaded.RecallNotJudged(u"/tree/big", token, &recalled)) << "no stamp yet: nothing is recalled";
  loaded.SetJudgementStamp(release1);
  ASSERT_TRUE(loaded.RecallNotJudged(u"/tree/big", token, &recalled));
  EXPECT_EQ(recalled, limit);
  platform::FileToken written = token;
  written.modifiedNs += 1;
  EXPECT_FALSE(loaded.RecallNotJudged(u"/tree/big", written, &recalled)) << "other content";
  loaded.SetJudgementStamp(release2);
  EXPECT_FALSE(loaded.RecallNotJudged(u"/tree/big", token, &recalled)) << "another release or other limits";
  loaded.SetJudgementStamp(release1);
  loaded.ForgetNotJudged();
  EXPECT_FALSE(loaded.RecallNotJudged(u"/tree/big", token, &recalled)) << "a purge";
  EXPECT_EQ(loaded.Compare(u"/tree/clean", token), rtshost::ChangeIndex::Verdict::kSame) << "clean entries stay";

  // The same bytes with another entry kind or CRC entries on a limit's entry, digest
  // made good: refused whole.
  const auto readAll = [&] {
    std::ifstream in(scratch.Path() / "change-index.dat", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto withDigest = [](std::string body) {
    rtshost::ContentHash hash;
    hash.Update(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    uint8_t digest[rtshost::kDigestBytes];
    hash.Final(digest);
    return body + std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
  };
  rtshost::ChangeIndex one;
  one.SetJudgementStamp(release1);
  one.RememberNotJudged(u"/b", token, limit);
  ASSERT_TRUE(one.Save(file, &error)) << error;
  const std::string body = readAll().substr(0, readAll().size() - rtshost::kDigestBytes);
  constexpr size_t kKindAt = 24 + 55;  // header, then the entry's kind byte
  constexpr size_t kCrcCountAt = 24 + 54;
  ASSERT_EQ(body[kKindAt], 1);
  for (const auto& [what, at, value] : {std::tuple<const char*, size_t, char>{"unknown kind", kKindAt, 7},
                                        {"CRC entries on a limit's entry", kCrcCountAt, 1},
                                        {"a limit's entry in a first-version index", 8, 1}}) {
    std::string bytes = body;
    bytes[at] = value;
    WriteFile(scratch.Path() / "change-index.dat", withDigest(bytes));
    loaded.Load(file, &problem);
    EXPECT_NE(problem, "") << what;
    EXPECT_EQ(loaded.Size(), 0u) << what;
  }

  // A first-version index: clean entries, read as they are.
  rtshost::ChangeIndex clean;
  clean.Record(u"/tree/clean", token, 0x77, rtshost::CrcEntries{0, nullptr});
  ASSERT_TRUE(clean.Save(file, &error)) << error;
  std::string old = readAll().substr(0, readAll().size() - rtshost::kDigestBytes);
  old[8] = 1;
  WriteFile(scratch.Path() / "change-index.dat", withDigest(old));
  loaded.Load(file, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(loaded.Compare(u"/tree/clean", token), rtshost::ChangeIndex::Verdict::kSame);
}

}  // namespace
}  // namespace hosttest
