// Threshold texts: which are valid, the table each gives, and the fallback to the default.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pluggable/virus_scan_threshold_manager.h"
#include "tarnref/log.h"

namespace {

// Each pair gives the highest scan count it covers and the allowed difference; -1 covers all
// counts above. So 0 to 5 allow 0, 6 to 10 allow 1, 11 to 15 allow 2, and 16 onwards 14. That is
// 17 entries: 16 for counts 0 to 15 and one for the rest.
const std::u16string kDefault = u"5, 0; 10, 1; 15, 2; -1, 14";
using Probes = std::vector<std::pair<uint32_t, uint32_t>>;  // scan count, allowed difference
// Probes sit on both sides of the steps, such as 5 and 6, and at the largest count.
const Probes kDefaultProbes = {{0, 0},  {5, 0},   {6, 1},     {10, 1},          {11, 2},
                               {15, 2}, {16, 14}, {1000, 14}, {0xFFFFFFFFu, 14}};

// probes must not be empty, and its last element must lie in the table's last entry, because its
// difference is also compared with GetLastAllowedVerDiff.
void ExpectTable(const VirusScanThresholdManager& mgr, uint32_t entries, const Probes& probes,
                 const std::string& what) {
  EXPECT_EQ(mgr.GetThresholdCount(), entries) << what;
  EXPECT_EQ(mgr.GetLastAllowedVerDiff(), probes.back().second) << what;
  for (const auto& probe : probes) {
    EXPECT_EQ(mgr.GetAllowedVerDiff(probe.first), probe.second) << what << " scan count " << probe.first;
  }
}

// For failure messages only; units outside ASCII become a question mark.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// The constructor only keeps the default text. Until a text is installed every count gets
// difference 0, the strictest answer.
TEST(ThresholdManager, EmptyUntilATextIsInstalled) {
  VirusScanThresholdManager mgr(kDefault);
  EXPECT_EQ(mgr.GetThresholdCount(), 0u);
  EXPECT_EQ(mgr.GetLastAllowedVerDiff(), 0u);
  for (uint32_t count : {0u, 16u, 0xFFFFFFFFu}) EXPECT_EQ(mgr.GetAllowedVerDiff(count), 0u);
  mgr.LoadDefaultThresholds();
  ExpectTable(mgr, 17, kDefaultProbes, "default");
}

TEST(ThresholdManager, ValidTexts) {
  struct Case {
    std::u16string text;
    uint32_t entries;
    Probes probes;  // the last probe's difference is the table's last entry
  };
  const std::vector<Case> cases = {
      {kDefault, 17, kDefaultProbes},
      {u"5,0;10,1;15,2;-1,14", 17, kDefaultProbes},
      {u" 5 , 0 ; 10 , 1 ; 15 , 2 ; -1 , 14 ", 17, kDefaultProbes},
      // Each unit counts by its low byte: U+0134 reads as '4'.
      {u"5, 0; 10, 1; 15, 2; -1, 1\u0134", 17, kDefaultProbes},
      {u"0, 3", 1, {{0, 3}, {1, 3}, {0xFFFFFFFFu, 3}}},
      {u"3, 1; -1, 5", 5, {{0, 1}, {3, 1}, {4, 5}, {100, 5}}},
      {u"+2, 0; 007, 4", 8, {{2, 0}, {3, 4}, {7, 4}, {8, 4}}},
      // Counts near 2^31 cost no memory: the table is kept as its runs.
      {u"5, 0; 2147483647, 7", 0x80000000u, {{5, 0}, {6, 7}, {2147483647u, 7}, {0xFFFFFFFFu, 7}}},
      {u"2147483645, 1; -1, 2147483647",
       0x7FFFFFFFu,
       {{0, 1}, {2147483645u, 1}, {2147483646u, 2147483647u}, {0xFFFFFFFFu, 2147483647u}}},
  };
  // A fresh manager for each text, so no earlier table can stand in for a failed one. The expected
  // entry count is the highest named scan count plus 1, and one more when -1 is present: "3, 1;
  // -1, 5" gives 3 + 1 + 1 = 5.
  for (const Case& c : cases) {
    VirusScanThresholdManager mgr(kDefault);
    EXPECT_TRUE(mgr.AddThresholdsWithString(c.text)) << Narrow(c.text);
    ExpectTable(mgr, c.entries, c.probes, Narrow(c.text));
  }
}

TEST(ThresholdManager, InvalidTextsInstallTheDefault) {
  // Among the rules broken here: counts and differences must both rise strictly, -1 must come last
  // and not alone, no semicolon may end the text, and numbers must fit a signed 32-bit value.
  const std::vector<std::u16string> invalid = {
      u"5, 0;",
      u"5; 10, 1",
      u"5, 0; 4, 1",
      u"5, 1; 10, 1",
      u"-2, 0",
      u"5, -1",
      u"5, x",
      u"5,",
      u"-1, 14",
      u"5, 1; -1, 3; 20, 4",
      u"99999999999, 1",
      u"",
      u"5, 0, 1",
      u"5, 2147483648",
      u"5, 0;;10, 1",
      u"5, 0; 10, 0",
      u"5 0",
      u"5, 0; -1, 0",
      u"5, 0; -1, 14;",
      u"\t5, 0",
      std::u16string(u"5, 0; 10\0, 1", 12),
      u"-, 0",
      u"5, 0x1",
      u"-2147483649, 1",
  };
  tarnref::SetLogLevels("2");
  for (const std::u16string& text : invalid) {
    VirusScanThresholdManager mgr(kDefault);
    // Installs a one-entry table first, so the 17 entries seen afterwards can only come from the
    // fallback. The capture starts after this call to keep its message out of the comparison.
    ASSERT_TRUE(mgr.AddThresholdsWithString(u"0, 3"));
    tarnref::LogCapture capture;
    // The result tells whether the given text was accepted, so it is false even though the default
    // is then installed.
    EXPECT_FALSE(mgr.AddThresholdsWithString(text)) << Narrow(text);
    ExpectTable(mgr, 17, kDefaultProbes, Narrow(text));
    // The full list is compared, so an extra or reordered message fails. Its last line shows that
    // the default goes through the same parser as any other text.
    const std::vector<std::u16string> expected = {
        u"AddThresholdsWithString " + text,
        u"AddThresholdsWithString with invalid input; Load default instead",
        u"VirusScanThresholdManager::LoadDefaultThresholds()",
        u"AddThresholdsWithString " + kDefault,
    };
    EXPECT_EQ(capture.Texts(), expected) << Narrow(text);
  }
  tarnref::ClearLogLevels();
}

TEST(ThresholdManager, InvalidDefaultLeavesTheTableAlone) {
  // The trailing semicolon makes the default itself invalid, so the fallback must give up rather
  // than try again, and must leave the table as it was.
  VirusScanThresholdManager mgr(u"5, 0;");
  EXPECT_FALSE(mgr.AddThresholdsWithString(u"x"));
  EXPECT_EQ(mgr.GetThresholdCount(), 0u);
  ASSERT_TRUE(mgr.AddThresholdsWithString(u"3, 1; -1, 5"));
  EXPECT_FALSE(mgr.AddThresholdsWithString(u"x"));
  EXPECT_EQ(mgr.GetThresholdCount(), 5u) << "no partial or empty table replaces the installed one";
}

}  // namespace
