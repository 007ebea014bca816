// The reference logging library: the level configuration, the line format, the file
// and the in-memory capture.
#include "tarnref/log.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/env_helper.h"
#include "support/temp_folder.h"
#include "tarn/tarn_log.h"
#include "tarnref/results.h"

namespace {

using hosttest::ScopedEnv;

// Checks the logging library through its Log_ entry points and its tarnref test hooks: how a
// configuration text becomes a level for a module, what a capture records, how a record becomes a
// UTF-8 line, and where that line goes. The level and the file name come from environment
// variables, and an override of the levels lasts until it is cleared, so a test that sets one
// clears it again before it ends. A flushed record goes to a live capture, to the configured file
// or to stderr. The file tests share a fixture that has the library close its file before the text
// is read back.
const char16_t kRealtime[] = u"Plugin Realtime Cache";
const char16_t kUtil[] = u"Util COMMON";
const char16_t kCsm[] = u"Core Scan Manager";

// Nothing is called between a change of configuration and this query, so the tests that use it
// also require the library to notice a changed variable without a reload.
uint32_t LevelOf(const char16_t* module) { return Log_GetLogLevel(Log_GetDefaultHandle(), module); }

// The same rows run through the environment and through the override, so both sources must parse
// alike. A malformed pair is skipped without spoiling its neighbours: "Plugin Realtime
// Cache=x;Util COMMON=2;=5;Core Scan Manager" still gives Util COMMON its 2. A number too large
// for 32 bits counts as 0 and is not cut down to the maximum.
struct LevelCase {
  const char* configuration;
  uint32_t realtime;
  uint32_t util;
  uint32_t csm;
};

// Module names: "Plugin Realtime Cache", "Util COMMON", "Core Scan Manager".
const LevelCase kLevelCases[] = {
    {"", 0, 0, 0},
    {"3", 3, 3, 3},
    {" 4 \t", 4, 4, 4},
    {"0", 0, 0, 0},
    {"Plugin Realtime Cache=4;Util COMMON=1", 4, 1, 0},
    {" Plugin Realtime Cache = 5 ;", 5, 0, 0},
    {"Util COMMON=2;Util COMMON=6", 0, 6, 0},  // the last pair wins
    {"Plugin Realtime Cache=x;Util COMMON=2;=5;Core Scan Manager", 0, 2, 0},
    {"plugin realtime cache=5", 0, 0, 0},  // names compare exactly
    {"abc", 0, 0, 0},
    {"-1", 0, 0, 0},
    {"3.5", 0, 0, 0},
    {"99999999999", 0, 0, 0},
    {"4294967295", 4294967295u, 4294967295u, 4294967295u},
    {";;;", 0, 0, 0},
};

void ExpectLevels(const LevelCase& c) {
  // The expectations below fail on the same lines whatever the row, so the trace names the
  // configuration at fault.
  SCOPED_TRACE(std::string("configuration \"") + c.configuration + "\"");
  EXPECT_EQ(LevelOf(kRealtime), c.realtime);
  EXPECT_EQ(LevelOf(kUtil), c.util);
  EXPECT_EQ(LevelOf(kCsm), c.csm);
}

TEST(LogLevels, FromTheEnvironment) {
  for (const LevelCase& c : kLevelCases) {
    // The guard lives for one row. The empty row sets the variable to an empty text, which is a
    // different case from the unset variable checked after the loop.
    ScopedEnv level("TARN_LOG_LEVEL", std::string(c.configuration));
    ExpectLevels(c);
  }
  ScopedEnv unset("TARN_LOG_LEVEL", std::nullopt);
  EXPECT_EQ(LevelOf(kRealtime), 0u);
}

TEST(LogLevels, FromTheOverrideWhichWinsUntilCleared) {
  // The variable stays at 1 throughout, so a row that expects 0, such as "abc", also shows that an
  // override without a usable level does not fall back to the environment.
  ScopedEnv level("TARN_LOG_LEVEL", std::string("1"));
  for (const LevelCase& c : kLevelCases) {
    tarnref::SetLogLevels(c.configuration);
    ExpectLevels(c);
  }
  // Without this the last override would stay in force for the tests that run afterwards.
  tarnref::ClearLogLevels();
  EXPECT_EQ(LevelOf(kRealtime), 1u);
}

TEST(LogLevels, NeedTheDefaultHandleAndAModule) {
  // A bare number applies to all modules, so a 0 further down can come only from the refused
  // handle or module.
  tarnref::SetLogLevels("5");
  void* handle = Log_GetDefaultHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Log_GetDefaultHandle(), handle);
  EXPECT_EQ(Log_GetLogLevel(handle, kRealtime), 5u);
  EXPECT_EQ(Log_GetLogLevel(nullptr, kRealtime), 0u);
  // The address of a local is a valid pointer but not the default handle, so a mere null check in
  // the library would not be enough.
  int other = 0;
  EXPECT_EQ(Log_GetLogLevel(&other, kRealtime), 0u);
  EXPECT_EQ(Log_GetLogLevel(handle, nullptr), 0u);
  tarnref::ClearLogLevels();
}

// The library takes the text length in bytes, not in UTF-16 units: "first" has 5 units and is
// passed as 10. An empty text is passed as a null pointer with length 0, which covers that
// combination as well.
int32_t Flush(const char16_t* module, uint32_t level, const char16_t* file, uint32_t line, const std::u16string& text) {
  return Log_Flush(Log_GetDefaultHandle(), module, level, file, line, text.empty() ? nullptr : text.data(),
                   static_cast<uint32_t>(text.size() * sizeof(char16_t)));
}

TEST(LogFlush, CaptureReceivesTheRecordsAsFlushed) {
  tarnref::LogCapture capture;
  EXPECT_EQ(Flush(kRealtime, 3, u"rtsCacheUtil", 42, u"Failed to open. iRet = 0xe02d0001"), tarnref::kOk);
  EXPECT_EQ(Flush(kUtil, 4, u"config", 7, u""), tarnref::kOk);
  const char16_t odd[] = u"abc";
  // Five bytes hold two whole units and half of a third; the half is dropped, so the record reads
  // "ab".
  EXPECT_EQ(Log_Flush(Log_GetDefaultHandle(), kUtil, 2, u"f", 1, odd, 5), tarnref::kOk);  // 2.5 units
  // Null pointers are accepted for module, file and text, and the claimed 8 bytes are not read:
  // the record holds empty strings.
  EXPECT_EQ(Log_Flush(Log_GetDefaultHandle(), nullptr, 1, nullptr, 0, nullptr, 8), tarnref::kOk);
  EXPECT_EQ(Log_Flush(nullptr, kUtil, 2, u"f", 1, odd, 6), tarnref::kErrBadLogHandle);

  const std::vector<tarnref::LogEntry> entries = capture.Entries();
  // Five flushes leave four records, because the one with the null handle is refused before it
  // reaches the capture. The assertion also guards the indexing below.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].module, kRealtime);
  EXPECT_EQ(entries[0].level, 3u);
  EXPECT_EQ(entries[0].file, u"rtsCacheUtil");
  EXPECT_EQ(entries[0].line, 42u);
  EXPECT_EQ(entries[0].text, u"Failed to open. iRet = 0xe02d0001");
  EXPECT_EQ(entries[1].text, u"");
  EXPECT_EQ(entries[2].text, u"ab");
  EXPECT_EQ(entries[3].module, u"");
  EXPECT_EQ(entries[3].text, u"");
  EXPECT_EQ(capture.Texts(), (std::vector<std::u16string>{u"Failed to open. iRet = 0xe02d0001", u"", u"ab", u""}));
  capture.Clear();
  EXPECT_TRUE(capture.Entries().empty());
}

TEST(LogFlush, LineFormat) {
  struct Case {
    tarnref::LogEntry entry;
    std::string line;
  };
  // The rows cover the conversion from UTF-16: U+00FC takes two bytes, the euro sign three, and
  // the surrogate pair of U+1F600 is joined into four. A surrogate without its partner becomes
  // U+FFFD, the bytes EF BF BD. An empty text still leaves the space after the line number.
  const Case cases[] = {
      {{u"Plugin Realtime Cache", 3, u"rtsCacheUtil", 42, u"CallFunc failed"},
       "L3 [Plugin Realtime Cache] rtsCacheUtil:42 CallFunc failed"},
      {{u"M", 0, u"", 0, u""}, "L0 [M] :0 "},
      {{u"Util COMMON", 4294967295u, u"f", 4294967295u, u"Z\u00fcrich \u20ac \U0001F600"},
       "L4294967295 [Util COMMON] f:4294967295 Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {{u"M", 1, u"f", 1, std::u16string(1, char16_t(0xD800)) + u"x"}, "L1 [M] f:1 \xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) EXPECT_EQ(tarnref::FormatLogLine(c.entry), c.line);
}

// Gives a test a folder of its own and a log path inside it. The file is not created here, so the
// test decides what stands at that name when the library opens it.
class LogFile : public testing::Test {
 protected:
  // Closes the file, which Windows needs before its folder is removed.
  void TearDown() override { tarnref::ReloadLogSettings(); }
  // Reloading closes the library's file first, so the next flush has to open it again. Binary mode
  // keeps the line ends as they were written, and a file that does not exist reads as an empty
  // string.
  std::string Contents() {
    tarnref::ReloadLogSettings();
    std::ifstream in(m_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string PathText() const { return m_path.u8string(); }

  rtstest::TempFolder m_folder{"tarnhost-log"};
  // Built from m_folder, which therefore has to be declared before it.
  std::filesystem::path m_path = m_folder / "log.txt";
};

TEST_F(LogFile, EachRecordIsOneAppendedLine) {
  {
    // A line that is already there shows that the library appends and does not truncate.
    std::ofstream out(m_path, std::ios::binary);
    out << "earlier\n";
  }
  ScopedEnv file("TARN_LOG_FILE", PathText());
  EXPECT_EQ(Flush(kRealtime, 3, u"rtsCacheUtil", 42, u"first"), tarnref::kOk);
  EXPECT_EQ(Flush(kUtil, 2, u"config", 7, u"zweite \u00e4"), tarnref::kOk);
  EXPECT_EQ(Contents(),
            "earlier\n"
            "L3 [Plugin Realtime Cache] rtsCacheUtil:42 first\n"
            "L2 [Util COMMON] config:7 zweite \xC3\xA4\n");
  // This read closed the file, so the flush below must reopen it and still keep what was there.
  const std::string before = Contents();
  EXPECT_EQ(Flush(kRealtime, 1, u"a", 1, u"after reopening"), tarnref::kOk);
  EXPECT_EQ(Contents(), before + "L1 [Plugin Realtime Cache] a:1 after reopening\n");
}

#ifndef _WIN32
TEST_F(LogFile, ALinkOrAFifoAtTheNameIsRefusedAndANewFileIsTheOwnersOnly) {
  const std::filesystem::path victim = m_folder / "victim.txt";
  std::ofstream(victim, std::ios::binary) << "victim";
  std::filesystem::create_symlink(victim, m_path);
  ScopedEnv file("TARN_LOG_FILE", PathText());
  // A line that cannot go to its file is printed on stderr; capturing it keeps the two expected
  // refusals out of the test output.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Flush(kRealtime, 3, u"f", 1, u"through a link"), tarnref::kErrLogFile);
  // Removes the link itself and not its target, so the victim can still be read below.
  std::filesystem::remove(m_path);
  ASSERT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
  // No reader: the open fails at once instead of waiting for one.
  EXPECT_EQ(Flush(kRealtime, 3, u"f", 2, u"into a FIFO"), tarnref::kErrLogFile);
  testing::internal::GetCapturedStderr();
  std::ifstream in(victim, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "victim");

  std::filesystem::remove(m_path);
  tarnref::ReloadLogSettings();
  EXPECT_EQ(Flush(kRealtime, 3, u"f", 3, u"a file of its own"), tarnref::kOk);
  // The whole permission mask is compared, so the mode must be exactly 0600. A file created with
  // 0666 under the common umask 022 would end up as 0644 and fail here.
  EXPECT_EQ(std::filesystem::status(m_path).permissions() & std::filesystem::perms::mask,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(Contents(), "L3 [Plugin Realtime Cache] f:3 a file of its own\n");
}
#endif

TEST_F(LogFile, ACaptureTakesTheLinesUnlessAskedToPassThem) {
  ScopedEnv file("TARN_LOG_FILE", PathText());
  {
    tarnref::LogCapture instead;
    EXPECT_EQ(Flush(kRealtime, 3, u"f", 1, u"captured only"), tarnref::kOk);
    EXPECT_EQ(instead.Texts(), std::vector<std::u16string>{u"captured only"});
  }
  {
    tarnref::LogCapture also(tarnref::LogCapture::Mode::kAlsoWrite);
    EXPECT_EQ(Flush(kRealtime, 3, u"f", 2, u"both"), tarnref::kOk);
    EXPECT_EQ(also.Texts(), std::vector<std::u16string>{u"both"});
  }
  EXPECT_EQ(Flush(kRealtime, 3, u"f", 3, u"file only"), tarnref::kOk);
  EXPECT_EQ(Contents(),
            "L3 [Plugin Realtime Cache] f:2 both\n"
            "L3 [Plugin Realtime Cache] f:3 file only\n");
}

TEST_F(LogFile, AFileThatCannotOpenIsReported) {
  // Not even m_path exists, so several parent folders are missing, and the library is expected to
  // fail without creating them.
  ScopedEnv file("TARN_LOG_FILE", (m_path / "no" / "such" / "folder.txt").u8string());
  testing::internal::CaptureStderr();
  // The record is not lost, but the result still says that it missed its file. Without a
  // configured file the same route to stderr returns kOk, as the next test shows.
  EXPECT_EQ(Flush(kRealtime, 3, u"f", 1, u"to stderr instead"), tarnref::kErrLogFile);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "L3 [Plugin Realtime Cache] f:1 to stderr instead\n");
}

TEST(LogStderr, WithoutAFileTheLinesGoToStderr) {
  ScopedEnv file("TARN_LOG_FILE", std::nullopt);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Flush(kCsm, 2, u"csm", 9, u"on stderr"), tarnref::kOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "L2 [Core Scan Manager] csm:9 on stderr\n");
}

TEST_F(LogFile, LinesFromManyThreadsStayWhole) {
  ScopedEnv file("TARN_LOG_FILE", PathText());
  tarnref::LogCapture capture(tarnref::LogCapture::Mode::kAlsoWrite);
  constexpr int kThreads = 6;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // The results are not checked here; a lost or torn line shows up in the counts and
      // comparisons after the join.
      for (int i = 0; i < kLines; ++i) Flush(kRealtime, 3, u"thread", static_cast<uint32_t>(t), u"a line of text");
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(capture.Entries().size(), static_cast<size_t>(kThreads * kLines));
  std::istringstream lines(Contents());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // The fixed start is 34 characters and the fixed end 15, with a one-digit thread number
    // between them. Two lines mixed together would break one of the two comparisons or the total
    // of 6 * 200 = 1200.
    EXPECT_EQ(line.substr(0, 34), "L3 [Plugin Realtime Cache] thread:");
    EXPECT_EQ(line.substr(line.size() - 15), " a line of text");
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
