/*
 * Logs through the RTS_LOG macros and reads the result back from tarnref::LogCapture, to check
 * which messages are written, what a record carries and how inserted values become text. The
 * fixture tests share one order: SetLogLevels, then the log calls, then Written(). Tests that loop
 * clear the capture on each pass, so entry counts start from zero. The levels live outside the
 * fixture, so TearDown clears them before the next test. The last test uses CLogBuffer directly,
 * without levels or capture.
 */
#include "common/log/log_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/text.h"
#include "tarnref/log.h"

namespace {

constexpr char16_t kLogSource[] = u"logTest";

class LogRecordTest : public ::testing::Test {
 protected:
  void TearDown() override { tarnref::ClearLogLevels(); }
  std::vector<tarnref::LogEntry> Written() { return capture.Entries(); }
  tarnref::LogCapture capture;
};

// Narrow texts are in the system's code page: UTF-8 on POSIX, the ANSI page on Windows.
std::u16string NarrowAsLogged(const std::string& narrow) {
  // The bytes of "caf\xc3\xa9" give n = 4 units as UTF-8 but 5 on a single-byte ANSI page, so the
  // expected text is computed, not written as a literal.
  char16_t units[64] = {};
  const int n = platform::AnsiToUtf16(narrow.data(), static_cast<int>(narrow.size()), units, 64);
  return std::u16string(units, static_cast<size_t>(n));
}

int g_evaluations = 0;
int Evaluate() {
  ++g_evaluations;
  return 1;
}

TEST_F(LogRecordTest, LevelTest) {
  // The configured number is the lowest level written: "3" drops levels 1 and 2 and passes 3 to 5,
  // while "0" and "6" pass none.
  struct Case {
    const char* configured;
    bool written[6];  // by message level 1..5 (index 0 unused)
  } cases[] = {
      {"0", {false, false, false, false, false, false}}, {"1", {false, true, true, true, true, true}},
      {"3", {false, false, false, true, true, true}},    {"5", {false, false, false, false, false, true}},
      {"6", {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    tarnref::SetLogLevels(c.configured);
    for (uint32_t level = 1; level <= 5; ++level) {
      capture.Clear();
      RTS_LOG(level, "m");
      EXPECT_EQ(Written().size(), c.written[level] ? 1u : 0u) << "configured " << c.configured << " level " << level;
    }
  }
}

TEST_F(LogRecordTest, DisabledMessageBuildsNothing) {
  tarnref::SetLogLevels("3");
  g_evaluations = 0;
  // The level is tested before the arguments are evaluated, so Evaluate() does not run here; code
  // must not rely on side effects inside a log call.
  RTS_LOG(2, "value ", Evaluate());
  EXPECT_EQ(g_evaluations, 0);
  RTS_LOG(3, "value ", Evaluate());
  EXPECT_EQ(g_evaluations, 1);
}

TEST_F(LogRecordTest, UnconditionalFormWritesLevelFourThenLevelTwo) {
  for (const char* configured : {"0", "6", "3", "2"}) {
    tarnref::SetLogLevels(configured);
    capture.Clear();
    RTS_LOG_ALWAYS(rtslog::kModuleUtilCommon, "always");
    const auto entries = Written();
    // The level 4 record appears even under "0" and "6"; the level 2 record follows only where the
    // threshold admits it, which "3" does not.
    const bool levelTwo = std::string(configured) == "2";
    ASSERT_EQ(entries.size(), levelTwo ? 2u : 1u) << configured;
    EXPECT_EQ(entries[0].level, 4u);
    EXPECT_EQ(entries[0].module, u"Util COMMON");
    if (levelTwo) {
      EXPECT_EQ(entries[1].level, 2u);
    }
  }
}

TEST_F(LogRecordTest, RecordCarriesModuleSourceAndLine) {
  tarnref::SetLogLevels("Plugin Common Cache=1");
  RTS_LOG(3, "not this module");
  // The next statement takes __LINE__ - 1 as the line of this call, so nothing may come between
  // the two.
  RTS_LOG_MODULE(rtslog::kModuleCommonCache, 3, "text");
  const uint32_t line = __LINE__ - 1;
  const auto entries = Written();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].module, u"Plugin Common Cache");
  EXPECT_EQ(entries[0].file, u"logTest");
  EXPECT_EQ(entries[0].line, line);
  EXPECT_EQ(entries[0].level, 3u);
}

TEST_F(LogRecordTest, InsertFormats) {
  tarnref::SetLogLevels("1");
  const char16_t* nullWide = nullptr;
  const char* nullNarrow = nullptr;
  RTS_LOG(1, 0u);
  RTS_LOG(1, 255u);
  RTS_LOG(1, 0xe0ff0005u);
  RTS_LOG(1, static_cast<int32_t>(-1));
  // Integers print as hex in their own width: a 16-bit -1 gives 0xffff, not a sign-extended
  // 0xffffffff.
  RTS_LOG(1, static_cast<int16_t>(-1));
  RTS_LOG(1, static_cast<int64_t>(-1));
  RTS_LOG(1, static_cast<uint64_t>(0x123456789abcdefULL));
  RTS_LOG(1, true, false);
  RTS_LOG(1, 1.5);
  RTS_LOG(1, 1e300);
  RTS_LOG(1, nullWide);
  RTS_LOG(1, nullNarrow);
  RTS_LOG(1, u"wide", std::u16string(u" string"), " narrow");
  RTS_LOG(1, "caf\xc3\xa9");
  const std::u16string expected[] = {
      u"0",
      u"0xff",
      u"0xe0ff0005",
      u"0xffffffff",
      u"0xffff",
      u"0xffffffffffffffff",
      u"0x123456789abcdef",
      u"10",
      u"1.500000",
      std::u16string(62, u'?'),  // replaced below: cut to 62 characters
      u"(NULL)",
      u"(NULL)",
      u"wide string narrow",
      NarrowAsLogged("caf\xc3\xa9"),
  };
  const auto entries = Written();
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    // Calls and expected texts pair by position, and index 9 is 1e300, so a call added before it
    // shifts this number. In fixed notation the value has 301 digits before the point, hence the
    // cut.
    if (i == 9) {
      EXPECT_EQ(entries[i].text.size(), 62u);
      EXPECT_EQ(entries[i].text.substr(0, 3), u"100");
      continue;
    }
    EXPECT_EQ(entries[i].text, expected[i]) << i;
  }
}

TEST_F(LogRecordTest, NarrowTextsLongAndShortConvertWhole) {
  tarnref::SetLogLevels("1");
  for (size_t length : {1u, 512u, 513u, 600u}) {
    capture.Clear();
    const std::string narrow(length, 'n');
    RTS_LOG(1, narrow.c_str());
    const auto entries = Written();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, std::u16string(length, u'n')) << length;
  }
}

TEST_F(LogRecordTest, EmptyMessageFlushesNoText) {
  tarnref::SetLogLevels("1");
  RTS_LOG(1, "");
  const auto entries = Written();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].text.empty());
}

TEST(LogBufferTest, GrowsByDoublingAndCountsBytes) {
  rtslog::CLogBuffer buffer;
  EXPECT_EQ(buffer.ByteCount(), 0u);
  EXPECT_EQ(buffer.Data(), nullptr);
  // Sizes are in bytes, two per unit: 3 units give 6, and 1003 give 2006.
  buffer.Append(u"abc");
  EXPECT_EQ(buffer.ByteCount(), 6u);
  const std::u16string big(1000, u'x');
  buffer.Append(big);
  EXPECT_EQ(buffer.ByteCount(), 2006u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.Data()), 1003), u"abc" + big);
}

}  // namespace
