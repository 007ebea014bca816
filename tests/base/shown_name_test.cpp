// Names as people see them: a name can neither forge a line nor print the same as
// another name, and a name without such units prints as it is.
#include "base/shown_name.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/utf.h"
#include "support/shown_name_reader.h"

namespace {

// One row serves two tests. The text in shown is expected both from the raw bytes and from their
// UTF-16 form, and the round-trip test takes only the bytes.
struct ShownCase {
  const char* what;
  std::string bytes;  // the name as a POSIX host has it
  std::string shown;
};

const std::vector<ShownCase> kCases = {
    {"a plain name", "/srv/data/report 2026.pdf", "/srv/data/report 2026.pdf"},
    {"non-ASCII UTF-8", "/srv/caf\xc3\xa9/\xe2\x82\xac\xf0\x9f\x98\x80",
     "/srv/caf\xc3\xa9/\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"a Windows path keeps its separators", "C:\\USERS\\TEMP\\NEW\\X.EXE", "C:\\USERS\\TEMP\\NEW\\X.EXE"},
    {"a lowercase Windows path", "c:\\temp\\new\\rtscache-work", "c:\\temp\\new\\rtscache-work"},
    {"a UNC path", "\\\\server\\share", "\\\\server\\share"},
    {"a line end", "a\nquery\t1", "a\\x0aquery\\x091"},
    {"a carriage return", "a\rb", "a\\x0db"},
    {"a tab", "a\tb", "a\\x09b"},
    {"ESC", "a\x1b[31mred", "a\\x1b[31mred"},
    {"DEL", "a\x7f", "a\\x7f"},
    {"a zero", std::string("a\0b", 3), "a\\x00b"},
    {"a byte that is not UTF-8", "a\xff", "a\\xff"},
    {"the replacement character itself", "a\xef\xbf\xbd", "a\xef\xbf\xbd"},
    {"a C1 control (CSI)",
     "a\xc2\x9b"
     "2J",
     "a\\u009b2J"},
    {"a bidirectional override",
     "a\xe2\x80\xae"
     "fdp.exe",
     "a\\u202efdp.exe"},
    {"a line separator",
     "a\xe2\x80\xa8"
     "b",
     "a\\u2028b"},
    {"a name that looks like a byte escape", "a\\xff", "a\\\\xff"},
    {"a name that looks like a unit escape", "a\\u202e", "a\\\\u202e"},
    {"uppercase hex is no escape", "a\\xFF", "a\\xFF"},
    {"too few digits are no escape", "a\\xf", "a\\xf"},
    {"a backslash before an escaped unit", "a\\\n", "a\\\\\\x0a"},
    {"two backslashes before escape-like text", "a\\\\x41", "a\\\\\\\\x41"},
    {"a backslash at the end", "a\\", "a\\"},
};

TEST(ShownName, WritesHidingUnitsAsEscapesAndPlainNamesAsTheyAre) {
  for (const ShownCase& c : kCases) {
    EXPECT_EQ(base::ShownBytes(c.bytes), c.shown) << c.what;
    // The UTF-16 form a record holds shows the same.
    const std::u16string name = base::BytesToUtf16Lossless(c.bytes);
    EXPECT_EQ(base::ShownNameUtf8(name), c.shown) << c.what;
  }
}

TEST(ShownName, ReadsBackToTheSameName) {
  for (const ShownCase& c : kCases) {
    const std::u16string name = base::BytesToUtf16Lossless(c.bytes);
    // The comparison is made in UTF-16, so a byte that is not UTF-8 has to survive as its own
    // unit.
    EXPECT_EQ(rtstest::ReadShownName(base::ShownName(name)), name) << c.what;
  }
}

// Names of the units that matter most, in every order: two different names never
// show alike, no shown name holds a line end or a control, and each reads back.
TEST(ShownName, DifferentNamesNeverShowAlike) {
  // The letters and digits let random names spell escape-like text next to real controls, and the
  // surrogates fall both alone and in pairs.
  const std::vector<char16_t> units = {u'\\',  u'x',   u'u',   u'f',   u'0',   u'a',   u'\n',
                                       u'\t',  0x1b,   0x7f,   0x9b,   0xDCFF, 0xDC80, 0xD800,
                                       0xDC00, 0xFFFD, 0x202e, 0x2028, u'/',   0xD83D, 0xDE00};
  // The fixed seed gives the same names on each run, so a failure can be repeated.
  std::mt19937 random(27);
  std::set<std::u16string> names;
  std::set<std::u16string> shown;
  for (int n = 0; n < 20000; ++n) {
    std::u16string name;
    const size_t length = random() % 9;
    for (size_t k = 0; k < length; ++k) name.push_back(units[random() % units.size()]);
    // A repeated name would show the same text again and fail the uniqueness check below without
    // two names being alike.
    if (!names.insert(name).second) continue;
    const std::u16string text = base::ShownName(name);
    ASSERT_TRUE(shown.insert(text).second) << base::ShownNameUtf8(name);
    ASSERT_EQ(rtstest::ReadShownName(text), name) << base::ShownNameUtf8(name);
    for (size_t k = 0; k < text.size(); ++k) {
      const char16_t unit = text[k];
      ASSERT_TRUE(unit >= 0x20 && unit != 0x7f && !(unit >= 0x80 && unit <= 0x9f)) << base::ShownNameUtf8(name);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        ASSERT_TRUE(k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF);
        // Steps over the low half of a checked pair, which the branch below would otherwise report
        // as unpaired.
        ++k;
      } else {
        ASSERT_FALSE(unit >= 0xDC00 && unit <= 0xDFFF) << "an unpaired surrogate reaches the UTF-8 form";
      }
    }
  }
  // Keeps the loop from passing on repeats: names of up to two units number at most 1 + 21 + 441 =
  // 463, so the count must come from longer ones.
  EXPECT_GT(names.size(), 10000u) << "enough different names to tell";
}

TEST(ShownName, ShowsOtherUnpairedSurrogatesAsUnits) {
  EXPECT_EQ(base::ShownNameUtf8(u"a\xD800z"), "a\\ud800z");
  EXPECT_EQ(base::ShownNameUtf8(std::u16string(u"a") + char16_t{0xDC00}), "a\\udc00");
  EXPECT_EQ(base::ShownNameUtf8(u"\U0001F600"), "\xf0\x9f\x98\x80") << "a pair is a character";
}

}  // namespace
