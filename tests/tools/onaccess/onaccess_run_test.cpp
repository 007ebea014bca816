// The on-access host on a private tmpfs: what it scans, what it spares, what it refuses
// and how it answers when the scan engine is slow.
#include <atomic>
#include <functional>

#include "onaccess/onaccess_fixture.h"
#include "platform/status.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/scan_engine.h"
#include "rtscache_onaccess/event_pump.h"

namespace onaccesstest {
namespace {

namespace fs = std::filesystem;

void Append(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

struct Change {
  const char* name;
  std::function<void(const fs::path& file, const fs::path& other)> apply;
};

// The ways a file changes between two opens, made by the test's own process: its opens
// are let through undecided, its writes reach the host like anyone's.
const Change kChanges[] = {
    {"append", [](const fs::path& file, const fs::path&) { Append(file, "appended"); }},
    {"same-size-edit-time-restored",
     [](const fs::path& file, const fs::path&) {
       const fs::file_time_type modified = fs::last_write_time(file);
       std::fstream edit(file, std::ios::binary | std::ios::in | std::ios::out);
       edit.seekp(0);
       edit << "X";
       edit.close();
       fs::last_write_time(file, modified);
     }},
    {"copy-over", [](const fs::path& file,
                     const fs::path& other) { fs::copy_file(other, file, fs::copy_options::overwrite_existing); }},
    {"delete-and-recreate",
     [](const fs::path& file, const fs::path&) {
       fs::remove(file);
       hosttest::WriteFile(file, "re-created content");
     }},
    {"rename-over",
     [](const fs::path& file, const fs::path&) {
       hosttest::WriteFile(file.string() + ".new", "renamed over");
       fs::rename(file.string() + ".new", file);
     }},
    {"truncate-and-rewrite",
     [](const fs::path& file, const fs::path&) {
       fs::resize_file(file, 0);
       Append(file, "rewritten");
     }},
};

std::vector<std::string> ReadSteps(const std::vector<std::string>& paths) {
  std::vector<std::string> steps;
  for (const std::string& path : paths) {
    steps.push_back("read");
    steps.push_back(path);
  }
  return steps;
}

void ExpectAllOk(const std::vector<std::string>& lines, size_t count) {
  ASSERT_EQ(lines.size(), count);
  for (const std::string& line : lines) EXPECT_EQ(line.substr(line.size() - 3), " ok") << line;
}

TEST_F(OnAccessTest, ScansExactlyTheChangedFilesOnTheirNextOpen) {
  const fs::path other = m_scratch.Path() / "other";
  hosttest::WriteFile(other, "the other file's content");
  std::vector<std::string> paths;
  for (const Change& change : kChanges) {
    paths.push_back(Path(change.name));
    hosttest::WriteFile(paths.back(), std::string("content of ") + change.name);
  }
  const std::string unchanged = Path("unchanged");
  hosttest::WriteFile(unchanged, "never changed");
  paths.push_back(unchanged);
  hosttest::WaitForFileClock(m_watched);
  StartHost();

  ExpectAllOk(Probe(ReadSteps(paths)), paths.size());
  for (const Change& change : kChanges) change.apply(Path(change.name), other);
  ExpectAllOk(Probe(ReadSteps(paths)), paths.size());

  const std::string summary = StopHost();
  EXPECT_EQ(m_exitCode, rtsonaccess::kExitOk) << m_err.str();
  // The first opens scan every file; the second ones every changed file and only those.
  const long long changes = static_cast<long long>(std::size(kChanges));
  EXPECT_EQ(SummaryNumber(summary, "scans run"), 2 * changes + 1) << summary;
  EXPECT_EQ(SummaryNumber(summary, "scans spared"), 1) << summary;
  EXPECT_EQ(SummaryNumber(summary, "denied"), 0) << summary;
}

TEST_F(OnAccessTest, AWriteByAnotherProcessMakesTheNextOpenAScan) {
  const std::string file = Path("written");
  hosttest::WriteFile(file, "before");
  hosttest::WaitForFileClock(m_watched);
  StartHost();

  // read (scan), read (spared), open for appending (spared: the content is the one
  // scanned), read after the write (scan).
  ExpectAllOk(Probe({"read", file, "read", file, "append", file, " and after", "read", file}), 4);

  const std::string summary = StopHost();
  EXPECT_EQ(SummaryNumber(summary, "scans run"), 2) << summary;
  EXPECT_EQ(SummaryNumber(summary, "scans spared"), 2) << summary;
  EXPECT_EQ(SummaryDetail(summary, "writes", "opens scanned after a write"), 1) << summary;
  EXPECT_GE(SummaryDetail(summary, "writes", "sessions told"), 1) << summary;
}

TEST_F(OnAccessTest, RefusesAFileWithTheTestSignatureEveryTime) {
  const std::string infected = Path("infected");
  const std::string clean = Path("clean");
  hosttest::WriteFile(infected, std::string("some bytes, then ") + rtshost::kTestSignature + " and more");
  hosttest::WriteFile(clean, "nothing to see");
  hosttest::WaitForFileClock(m_watched);
  StartHost();

  const std::vector<std::string> lines = Probe({"read", infected, "read", clean, "read", infected});
  const std::string refused = " error " + std::to_string(EPERM);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "read " + infected + refused);
  EXPECT_EQ(lines[1], "read " + clean + " ok");
  EXPECT_EQ(lines[2], "read " + infected + refused);

  const std::string summary = StopHost();
  EXPECT_EQ(SummaryNumber(summary, "denied"), 2) << summary;
  EXPECT_EQ(SummaryNumber(summary, "scans run"), 3) << summary;
}

TEST_F(OnAccessTest, AFileChangedDuringItsScanIsNotRecordedAndIsScannedAgain) {
  const std::string file = Path("changing");
  hosttest::WriteFile(file, "before the scan");
  hosttest::WaitForFileClock(m_watched);
  std::atomic<int> scans{0};
  m_beforeScan = [&](const std::u16string&) {
    if (scans++ == 0) Append(file, ", and written while it was scanned");
  };
  StartHost();

  ExpectAllOk(Probe({"read", file, "read", file}), 2);

  const std::string summary = StopHost();
  EXPECT_EQ(SummaryNumber(summary, "scans run"), 2) << summary;
  EXPECT_EQ(SummaryNumber(summary, "scans spared"), 0) << summary;
  EXPECT_EQ(SummaryDetail(summary, "not recorded", "changed in scan"), 1) << summary;
}

TEST_F(OnAccessTest, RapidWriteSessionsReachTheWriteExceptionState) {
  const std::string file = Path("rapid");
  hosttest::WriteFile(file, "written often");
  // Every gap between two sessions counts as rapid, however slow this machine is.
  const fs::path settings = m_scratch.Path() / "settings.ini";
  hosttest::WriteFile(settings, "write_exception_time_count = 600000\nwrite_exception_time_reset = 1200000\n");
  m_options.host.settings = settings.u16string();
  hosttest::WaitForFileClock(m_watched);
  StartHost();

  // Recorded clean first: write tracking runs on a record.
  constexpr int kAppends = 12;
  std::vector<std::string> steps = {"read", file};
  for (int i = 0; i < kAppends; ++i) steps.insert(steps.end(), {"append", file, "x"});
  ExpectAllOk(Probe(steps), 1 + kAppends);

  const std::string summary = StopHost();
  // The kernel merges write events of one file that are still queued: a slow reader may
  // see two sessions as one. The threshold's fifth rapid write after the first report
  // needs six sessions; twelve appends leave room for merges.
  const int64_t told = SummaryDetail(summary, "writes", "sessions told");
  EXPECT_GE(told, 6) << summary;
  EXPECT_LE(told, kAppends) << summary;
  EXPECT_GE(SummaryDetail(summary, "writes", "write exceptions"), 1) << summary;
}

TEST_F(OnAccessTest, ManyOpenersAtOnceAreEachAnsweredWithTheirFilesVerdict) {
  constexpr int kOpeners = 8;
  constexpr int kRounds = 3;
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(Path("shared-" + std::to_string(i)));
    hosttest::WriteFile(files.back(), "shared content " + std::to_string(i));
  }
  const std::string infected = Path("shared-infected");
  hosttest::WriteFile(infected, rtshost::kTestSignature);
  hosttest::WaitForFileClock(m_watched);
  StartHost();

  std::vector<std::string> steps;
  for (int round = 0; round < kRounds; ++round) {
    for (const std::string& file : files) steps.insert(steps.end(), {"read", file});
  }
  steps.insert(steps.end(), {"read", infected});
  std::vector<std::vector<std::string>> results(kOpeners);
  std::vector<std::thread> openers;
  for (int i = 0; i < kOpeners; ++i) openers.emplace_back([&, i] { results[i] = Probe(steps); });
  for (std::thread& opener : openers) opener.join();

  for (const std::vector<std::string>& lines : results) {
    ASSERT_EQ(lines.size(), files.size() * kRounds + 1);
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].substr(lines[i].size() - 3), " ok") << lines[i];
    EXPECT_EQ(lines.back(), "read " + infected + " error " + std::to_string(EPERM));
  }
  const std::string summary = StopHost();
  const long long opens = kOpeners * (static_cast<long long>(files.size()) * kRounds + 1);
  EXPECT_EQ(SummaryNumber(summary, "opens"), opens) << summary;
  EXPECT_EQ(SummaryNumber(summary, "scans run") + SummaryNumber(summary, "scans spared"), opens) << summary;
  // Every file is scanned at least once; the later rounds of every opener are spared.
  EXPECT_GE(SummaryNumber(summary, "scans run"), static_cast<long long>(files.size()) + kOpeners) << summary;
  EXPECT_GE(SummaryNumber(summary, "scans spared"), static_cast<long long>(files.size()) * (kRounds - 1) * kOpeners)
      << summary;
  EXPECT_EQ(SummaryNumber(summary, "denied"), kOpeners) << summary;
  EXPECT_EQ(SummaryNumber(summary, "by default"), 0) << summary;
}

// An ignore mark needs a change time well in the past (see event_pump.cpp).
void LetChangesSettleForIgnoreMarks() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

TEST_F(OnAccessTest, AfterAQueueOverflowEveryFileIsScannedAgain) {
  const std::string file = Path("before-the-overflow");
  hosttest::WriteFile(file, "recorded clean before notifications were lost");
  hosttest::WaitForFileClock(m_watched);
  StartHost();

  // scanned; spared; after the overflow the cache no longer answers for it. (With ignore
  // marks a later open could pass before the reader takes the overflow: the kernel tells
  // of it only through the queue.)
  ExpectAllOk(Probe({"read", file, "read", file}), 2);
  platform::fault::InjectAccessOverflow();
  ExpectAllOk(Probe({"read", file}), 1);

  const std::string summary = StopHost();
  EXPECT_EQ(SummaryNumber(summary, "queue overflows"), 1) << summary;
  EXPECT_EQ(SummaryDetail(summary, "queue overflows", "every verdict forgotten"), 1) << summary;
  EXPECT_EQ(SummaryNumber(summary, "scans run"), 2) << summary;
  EXPECT_EQ(SummaryNumber(summary, "scans spared"), 1) << summary;
}

// What each kind of mark covers: a folder's own mark sees its children only.
struct ScopeCase {
  const char* name;
  platform::MarkScope scope;
  long long scans;  // of a file in the folder and one in a subfolder
};

class MarkScopeTest : public OnAccessTest, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(MarkScopeTest, SeesTheFilesItsMarkCovers) {
  const std::string child = Path("child");
  const std::string nested = Path("sub/nested");
  hosttest::WriteFile(child, "a direct child");
  hosttest::WriteFile(nested, "one level down");
  m_options.scope = GetParam().scope;
  StartHost();
  ExpectAllOk(Probe({"read", child, "read", nested}), 2);
  const std::string summary = StopHost();
  EXPECT_EQ(m_exitCode, rtsonaccess::kExitOk) << m_err.str();
  EXPECT_EQ(SummaryNumber(summary, "scans run"), GetParam().scans) << summary;
}

INSTANTIATE_TEST_SUITE_P(Scopes, MarkScopeTest,
                         ::testing::Values(ScopeCase{"Mount", platform::MarkScope::kMount, 2},
                                           ScopeCase{"FileSystem", platform::MarkScope::kFileSystem, 2},
                                           ScopeCase{"ChildrenOnly", platform::MarkScope::kFolder, 1}),
                         [](const ::testing::TestParamInfo<ScopeCase>& info) { return std::string(info.param.name); });

TEST_F(OnAccessTest, AfterNoScanLaterOpensSkipTheHostUntilTheFileIsWritten) {
  const std::string file = Path("ignored");
  hosttest::WriteFile(file, "scanned once");
  LetChangesSettleForIgnoreMarks();
  m_options.ignoreMarks = 100;
  StartHost();

  // scan; spared, and marked; three opens the host never hears of.
  ExpectAllOk(Probe({"read", file, "read", file, "read", file, "read", file, "read", file}), 5);
  Append(file, ", then written");  // the kernel ends the mark
  ExpectAllOk(Probe({"read", file}), 1);

  const std::string summary = StopHost();
  EXPECT_EQ(SummaryNumber(summary, "opens"), 3) << summary;
  EXPECT_EQ(SummaryNumber(summary, "scans run"), 2) << summary;
  EXPECT_EQ(SummaryNumber(summary, "scans spared"), 1) << summary;
  EXPECT_EQ(SummaryNumber(summary, "ignore marks"), 1) << summary;
}

TEST_F(OnAccessTest, IgnoreMarksBeyondTheLimitDropThemAll) {
  const std::vector<std::string> files = {Path("one"), Path("two"), Path("three")};
  for (const std::string& file : files) hosttest::WriteFile(file, "content of " + file);
  LetChangesSettleForIgnoreMarks();
  m_options.ignoreMarks = 2;
  StartHost();

  // Each file: scanned, then spared and marked; the third mark drops the first two.
  std::vector<std::string> steps;
  for (const std::string& file : files) steps.insert(steps.end(), {"read", file, "read", file});
  ExpectAllOk(Probe(steps), 6);
  // The first file's mark is gone: asked again (spared, marked again, dropping the rest).
  ExpectAllOk(Probe({"read", files[0], "read", files[2]}), 2);

  const std::string summary = StopHost();
  EXPECT_EQ(SummaryNumber(summary, "ignore marks"), 4) << summary;
  EXPECT_EQ(SummaryDetail(summary, "ignore marks", "all dropped"), 1) << summary;
  EXPECT_EQ(SummaryNumber(summary, "scans spared"), 4) << summary;
}

// The scan engine is held until the opener has its answer: the timer gave it.
struct SlowCase {
  bool failClosed;
  std::string expected;  // the probe's result for the open
};

class SlowEngineTest : public OnAccessTest, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowEngineTest, TheOpenerGetsTheDefaultAnswerAtTheDeadline) {
  const std::string file = Path("slow");
  hosttest::WriteFile(file, "scanned slowly");
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> held{0};
  m_beforeScan = [&](const std::u16string&) {
    ++held;
    std::unique_lock<std::mutex> lock(mutex);
    // Bounded, so a failing test still ends.
    released.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
  };
  m_options.deadlineMs = 300;
  m_options.failClosed = GetParam().failClosed;
  StartHost();

  const std::vector<std::string> lines = Probe({"read", file});
  {
    std::lock_guard<std::mutex> guard(mutex);
    release = true;
    released.notify_all();
  }
  const std::string summary = StopHost();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "read " + file + GetParam().expected);
  EXPECT_EQ(held.load(), 1);
  EXPECT_EQ(SummaryDetail(summary, "by default", "deadline"), 1) << summary;
  EXPECT_EQ(SummaryNumber(summary, "denied"), GetParam().failClosed ? 1 : 0) << summary;
}

INSTANTIATE_TEST_SUITE_P(DefaultAnswers, SlowEngineTest,
                         ::testing::Values(SlowCase{false, " ok"}, SlowCase{true, " error " + std::to_string(EPERM)}),
                         [](const ::testing::TestParamInfo<SlowCase>& info) {
                           return std::string(info.param.failClosed ? "FailClosed" : "Allow");
                         });

// The reader's failure reaches the session with its cause, though the session runs on
// another thread: here the group is closed under the running reader.
TEST(EventPump, AReadFailureKeepsItsCauseForTheSession) {
  const std::string why = WhyNoAccessEvents();
  if (!why.empty()) GTEST_SKIP() << why;
  platform::AccessEvents events;
  ASSERT_TRUE(events.Open().IsOk());
  const rtshost::CacheService noCache;  // no event comes to be decided
  rtshost::ChangeIndex index;
  rtsonaccess::WriteTracker tracker(16);
  rtsonaccess::DecisionCounters decisions;
  rtsonaccess::AccessDecider decider(noCache, index, tracker, decisions);
  rtsonaccess::EventPump pump(events, decider, rtsonaccess::PumpConfig{}, [] {});
  pump.Start();
  events.Close();
  for (int i = 0; i < 500 && pump.ReadOk(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(pump.ReadOk());
  EXPECT_EQ(pump.ReadFailure().SystemError(), static_cast<uint32_t>(EBADF));
  pump.Stop();
}

TEST_F(OnAccessTest, OpensOutsideTheWatchedFolderAreLetThroughUndecided) {
  const std::string outside = (m_mount->Path() / "outside").string();
  hosttest::WriteFile(outside, "on the mount, not beneath the folder");
  StartHost();
  ExpectAllOk(Probe({"read", outside}), 1);
  const std::string summary = StopHost();
  EXPECT_EQ(SummaryNumber(summary, "scans run"), 0) << summary;
  EXPECT_EQ(SummaryDetail(summary, "opens", "elsewhere"), 1) << summary;
}

}  // namespace
}  // namespace onaccesstest
