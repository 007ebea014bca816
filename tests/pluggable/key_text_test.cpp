#include "pluggable/key_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pluggable/store/hash_table.h"

namespace {

std::u16string Text(const char16_t (&buffer)[kRtsMaxPath]) { return std::u16string(buffer); }

// a to z only: the units just outside the range, capitals and other scripts stay.
TEST(KeyText, CopyUpperCasesAToZOnly) {
  struct Case {
    std::u16string in, out;
  } cases[] = {{u"c:\\Temp\\a.txt", u"C:\\TEMP\\A.TXT"},
               {u"`az{@AZ[", u"`AZ{@AZ["},
               {u"\u00e4\u00df\u0101\u0430x", u"\u00e4\u00df\u0101\u0430X"},
               {u"", u""}};
  for (const Case& c : cases) {
    char16_t key[kRtsMaxPath];
    rts::CopyUpperKeyText(key, c.in.c_str(), static_cast<uint32_t>(c.in.size()));
    EXPECT_EQ(Text(key), c.out);
    // Zeroed first because basic_string::copy writes no terminator.
    char16_t inPlace[kRtsMaxPath] = {};
    c.in.copy(inPlace, c.in.size());
    rts::UpperCaseKey(inPlace);
    EXPECT_EQ(Text(inPlace), c.out);
  }
}

TEST(KeyText, CopyStopsAt259UnitsAndZeroesUpToTheKeyLength) {
  const std::u16string longText(300, u'a');
  char16_t key[kRtsMaxPath];
  rts::CopyUpperKeyText(key, longText.c_str(), 300);
  EXPECT_EQ(Text(key), std::u16string(kRtsMaxPath - 1, u'A'));

  char16_t filled[kRtsMaxPath];
  for (char16_t& c : filled) c = u'X';
  // The stated length of 5 exceeds the two units of text. Units 2 to 5 become zero, including the
  // one at the key length itself, and unit 6 keeps its X.
  rts::CopyUpperKeyText(filled, u"ab", 5);
  EXPECT_EQ(Text(filled), u"AB");
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(filled[i], 0) << i;
  EXPECT_EQ(filled[6], u'X') << "nothing written beyond the key length";

  char16_t afterEnd[kRtsMaxPath] = {u'a', 0, u'b'};
  rts::UpperCaseKey(afterEnd);
  EXPECT_EQ(afterEnd[0], u'A');
  EXPECT_EQ(afterEnd[2], u'b') << "upper-casing stops at the terminator";
}

// The scan path's one pass makes the same key and the same hash as the copy followed by
// ht_hash (whose values hash_table_test pins: they are in cache files and dumps): stated
// lengths shorter and longer than the text, the 259-unit bound, units of other scripts
// and with a high byte that upper-casing must not touch, over a buffer that held another
// key before.
TEST(KeyText, OnePassCopyMakesTheSameKeyAndHashAsCopyThenHash) {
  struct Case {
    std::u16string text;
    uint32_t keyChars;
  } cases[] = {{u"c:\\Temp\\a.txt", 12},
               {u"c:\\Temp\\a.txt", 5},
               {u"c:\\Temp\\a.txt", 20},
               {u"a", 1},
               {u"", 1},
               {u"\u00e4\u0161\u0430z\u017f\uff41\U0001F600q", 9},
               {u"\u6161\u0061\u0100b", 4},
               {std::u16string(259, u'q'), 259},
               {std::u16string(300, u'r'), 259},
               {std::u16string(300, u'r'), 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyChars);
    char16_t expected[kRtsMaxPath], actual[kRtsMaxPath];
    for (uint32_t i = 0; i < kRtsMaxPath; ++i) expected[i] = actual[i] = static_cast<char16_t>(u'x' + i);
    rts::CopyUpperKeyText(expected, c.text.c_str(), c.keyChars);
    const uint32_t hash = rts::CopyUpperKeyTextHashed(actual, c.text.c_str(), c.keyChars);
    EXPECT_EQ(std::memcmp(actual, expected, sizeof(expected)), 0);
    EXPECT_EQ(hash, ht_hash(expected, RtsKeyBytes(c.keyChars)));
  }
}

}  // namespace
