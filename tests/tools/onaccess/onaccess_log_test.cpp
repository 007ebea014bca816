// The log ring: a writer stuck on its output holds up no thread that puts records (a
// full ring drops them and counts them, and says so once the writer goes on); the
// plug-in's levels as the journal reads them; and libclamav's messages on scanned files,
// which come through the ring after the file's name, a few a file and a few a minute.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "onaccess/onaccess_fixture.h"
#include "rtscache_host/clamav_engine.h"
#include "rtscache_onaccess/engine_messages.h"
#include "rtscache_onaccess/log_ring.h"
#include "rtscache_onaccess/log_sink.h"

namespace {

using rtsonaccess::LogRecord;
using rtsonaccess::LogRing;

TEST(LogRing, AStuckWriterHoldsUpNoPutterAndTheDropsAreCountedAndSaid) {
  std::mutex mutex;
  std::condition_variable changed;
  bool stuck = true;
  bool inWriter = false;
  std::vector<std::string> written;
  LogRing ring(4);
  ring.Start([&](const LogRecord& record) {
    std::unique_lock<std::mutex> lock(mutex);
    inWriter = true;
    changed.notify_all();
    changed.wait(lock, [&] { return !stuck; });
    written.push_back(record.text);
  });
  ASSERT_TRUE(ring.Put(LogRecord{6, "first", false}));
  {
    // The writer holds the first record and waits on its output.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return inWriter; });
  }
  int accepted = 0;
  for (int i = 0; i < 10; ++i) accepted += ring.Put(LogRecord{6, "queued " + std::to_string(i), false}) ? 1 : 0;
  EXPECT_EQ(accepted, 4);  // the ring's room; the putter never waited
  EXPECT_EQ(ring.Dropped(), 6u);
  {
    std::lock_guard<std::mutex> guard(mutex);
    stuck = false;
    changed.notify_all();
  }
  ring.Flush();
  ring.Stop();
  // The note comes once the writer is back, after the record it was stuck on.
  ASSERT_EQ(written.size(), 6u) << "first, the note and four queued";
  EXPECT_EQ(written[0], "first");
  EXPECT_EQ(written[1], "log: 6 records dropped (they came faster than they could be written)");
  EXPECT_EQ(written[2], "queued 0");
  EXPECT_EQ(written[5], "queued 3");
  // Stopped: nothing more is taken.
  EXPECT_FALSE(ring.Put(LogRecord{6, "late", false}));
}

TEST(LogSink, ThePlugInsLevelsAreTheJournalsWithItsRoutineLevelANotice) {
  const struct {
    uint32_t plugin;
    int journal;
  } kLevels[] = {{5, 3}, {4, 4}, {3, 5}, {2, 6}, {1, 7}, {0, 7}, {9, 3}};
  for (const auto& level : kLevels) EXPECT_EQ(rtsonaccess::JournalLevelOfPlugin(level.plugin), level.journal);
  std::ostringstream console;
  std::ostringstream errors;
  rtsonaccess::LogSink journal(rtsonaccess::LogTarget::kJournal, console, errors);
  journal.Write(LogRecord{5, "L3 [Plugin Realtime Cache] x:1 routine", true});
  journal.Write(LogRecord{6, "started", false});
  EXPECT_EQ(errors.str(), "<5>L3 [Plugin Realtime Cache] x:1 routine\n<6>started\n");
  EXPECT_EQ(console.str(), "");
}

using Lines = std::vector<std::pair<int, std::string>>;
using Clock = rtsonaccess::EngineMessageLog::Clock;
using Severity = rtsonaccess::ScanMessages::Severity;

std::string HeldBack(uint64_t count) {
  return "libclamav: " + std::to_string(count) + " messages on scanned files held back (more than 60 a minute)";
}

TEST(EngineMessageLog, AllScansTogetherLogABurstThenASteadyRateAndSayWhatWasHeldBack) {
  Lines lines;
  rtsonaccess::EngineMessageLog log([&lines](int level, const std::string& line) { lines.emplace_back(level, line); });
  const Clock::time_point start = Clock::now();
  for (uint32_t i = 0; i < rtsonaccess::EngineMessageLog::kBurst + 5; ++i)
    log.Put(4, "line " + std::to_string(i), start);
  ASSERT_EQ(lines.size(), rtsonaccess::EngineMessageLog::kBurst);
  EXPECT_EQ(lines.back().second, "line 59");
  EXPECT_EQ(log.HeldBack(), 5u);

  // One line a second after that; the first let through says what came before it.
  const struct {
    double seconds;
    Lines said;
  } kLater[] = {
      {0.5, {}},
      {1.0, {{4, HeldBack(6)}, {5, "at 1.0"}}},
      {1.5, {}},
      {1.9, {}},
      {2.0, {{4, HeldBack(2)}, {5, "at 2.0"}}},
      {4.0, {{5, "at 4.0"}}},
      {4.1, {{5, "at 4.1"}}},  // two seconds saved, two lines
      {4.2, {}},
  };
  for (const auto& later : kLater) {
    SCOPED_TRACE(later.seconds);
    lines.clear();
    char text[16];
    std::snprintf(text, sizeof(text), "at %.1f", later.seconds);
    log.Put(5, text, start + std::chrono::milliseconds(static_cast<int>(later.seconds * 1000)));
    EXPECT_EQ(lines, later.said);
  }
  lines.clear();
  log.SayHeldBack();
  EXPECT_EQ(lines, (Lines{{4, HeldBack(1)}}));
  lines.clear();
  log.SayHeldBack();
  EXPECT_TRUE(lines.empty()) << "said once";

  // A quiet hour fills the budget to its burst, no further.
  lines.clear();
  for (uint32_t i = 0; i < rtsonaccess::EngineMessageLog::kBurst + 1; ++i)
    log.Put(4, "again", start + std::chrono::hours(1));
  EXPECT_EQ(lines.size(), rtsonaccess::EngineMessageLog::kBurst);
  EXPECT_EQ(log.HeldBack(), 5u + 1 + 2 + 1 + 1) << "each line held back counts once";
}

TEST(ScanMessages, AScanLogsItsFirstLinesAfterTheShownNameAndOneLineForTheRest) {
  Lines lines;
  rtsonaccess::EngineMessageLog log([&lines](int level, const std::string& line) { lines.emplace_back(level, line); });
  rtsonaccess::ScanMessages scan(log);
  const struct {
    const char* what;
    std::u16string path;
    std::vector<std::pair<Severity, std::string>> said;
    Lines logged;
  } kCases[] = {
      {"nothing said", u"/w/quiet", {}, {}},
      {"a warning and an error, at levels below the host's own error",
       u"/w/a.zip",
       {{Severity::kWarning, "cli_unzip: bad header"}, {Severity::kError, "cli_scanxz: decompress error: 1"}},
       {{5, "/w/a.zip: libclamav warning: cli_unzip: bad header"},
        {4, "/w/a.zip: libclamav error: cli_scanxz: decompress error: 1"}}},
      {"a name and a text that would forge a line are shown visibly",
       u"/w/x\n<3>forged",
       {{Severity::kWarning, "member \x1b[2J\nnext\xff"}},
       {{5, "/w/x\\x0a<3>forged: libclamav warning: member \\x1b[2J\\x0anext\\xff"}}},
      {"beyond the first three, one line at the gravest level of the rest",
       u"/w/many.tar",
       {{Severity::kError, "e1"},
        {Severity::kError, "e2"},
        {Severity::kError, "e3"},
        {Severity::kWarning, "w4"},
        {Severity::kError, "e5"},
        {Severity::kWarning, "w6"}},
       {{4, "/w/many.tar: libclamav error: e1"},
        {4, "/w/many.tar: libclamav error: e2"},
        {4, "/w/many.tar: libclamav error: e3"},
        {4, "/w/many.tar: libclamav: 3 more messages on this file not shown"}}},
      {"warnings only beyond the first: a notice",
       u"/w/w.tar",
       {{Severity::kError, "e1"}, {Severity::kError, "e2"}, {Severity::kError, "e3"}, {Severity::kWarning, "w4"}},
       {{4, "/w/w.tar: libclamav error: e1"},
        {4, "/w/w.tar: libclamav error: e2"},
        {4, "/w/w.tar: libclamav error: e3"},
        {5, "/w/w.tar: libclamav: 1 more messages on this file not shown"}}},
      {"the next scan starts afresh", u"/w/next", {{Severity::kError, "e"}}, {{4, "/w/next: libclamav error: e"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    scan.Begin(c.path);
    for (const auto& said : c.said) scan.Said(said.first, said.second);
    scan.End();
    EXPECT_EQ(lines, c.logged);
  }
}

}  // namespace

namespace onaccesstest {
namespace {

// A tar archive (ustar) of the members, as libclamav unpacks it.
std::string Tar(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string tar;
  for (const auto& [name, content] : members) {
    std::string header(512, '\0');
    const auto put = [&header](size_t at, const std::string& field) { header.replace(at, field.size(), field); };
    char number[16];
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    std::snprintf(number, sizeof(number), "%011o", static_cast<unsigned>(content.size()));
    put(124, number);
    put(136, "00000000000");
    put(148, "        ");
    header[156] = '0';
    put(257, std::string("ustar") + '\0' + "00");
    unsigned sum = 0;
    for (const unsigned char c : header) sum += c;
    std::snprintf(number, sizeof(number), "%06o", sum);
    put(148, std::string(number) + '\0');
    tar += header + content + std::string((512 - content.size() % 512) % 512, '\0');
  }
  return tar + std::string(1024, '\0');
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Standard error, taken while the host runs: whatever a worker wrote there itself.
class TakenStandardError {
 public:
  TakenStandardError() { testing::internal::CaptureStderr(); }
  ~TakenStandardError() {
    if (!m_taken) testing::internal::GetCapturedStderr();
  }
  TakenStandardError(const TakenStandardError&) = delete;
  TakenStandardError& operator=(const TakenStandardError&) = delete;
  std::string Take() {
    m_taken = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  bool m_taken = false;
};

// libclamav's error on a broken file reaches the journal as the ring writes a record (its
// level first), after the file's name shown visibly, and no worker writes it on standard
// error itself; an archive that makes libclamav say it fifty times is told in four lines.
TEST_F(OnAccessTest, LibclamavsMessagesOnAScannedFileAreRecordsOfTheLogAfterItsName) {
  if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
  m_options.logTarget = "journal";
  const std::string broken = Path("broken\n<3>forged.xz");
  const std::string archive = Path("many.tar");
  hosttest::WriteFile(broken, hosttest::BrokenXz());
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < 50; ++i) members.emplace_back("member" + std::to_string(i) + ".xz", hosttest::BrokenXz());
  hosttest::WriteFile(archive, Tar(members));
  TakenStandardError direct;
  StartHost();
  // libclamav judges both clean: its error is about what it could not unpack.
  std::vector<std::string> lines = Probe({"read", broken});
  ASSERT_EQ(lines.size(), 2u) << "the name's line end splits the probe's line";
  EXPECT_EQ(lines[0] + "\n" + lines[1], "read " + broken + " ok");
  lines = Probe({"read", archive});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "read " + archive + " ok");
  StopHost();
  const std::string written = direct.Take();
  EXPECT_EQ(m_exitCode, rtsonaccess::kExitOk) << m_err.str();
  EXPECT_EQ(written.find("LibClamAV"), std::string::npos) << written;

  const std::string journal = m_err.str();
  const std::string shown = platform::ShownNameUtf8(platform::Utf8ToUtf16(broken));
  EXPECT_EQ(shown, Path("broken\\x0a<3>forged.xz"));
  EXPECT_EQ(Count(journal, "\n<4>" + shown + ": libclamav error: " + hosttest::kBrokenXzSaid + "\n"), 1u) << journal;
  EXPECT_EQ(Count(journal, "\n<4>" + archive + ": libclamav error: " + hosttest::kBrokenXzSaid + "\n"), 3u) << journal;
  EXPECT_EQ(Count(journal, "\n<4>" + archive + ": libclamav: 47 more messages on this file not shown\n"), 1u)
      << journal;
  EXPECT_EQ(Count(journal, "libclamav"), 5u) << journal;
}

}  // namespace
}  // namespace onaccesstest
