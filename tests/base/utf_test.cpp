// The one UTF-8/UTF-16 converter: what the plug-in's logs and paths and the reference
// host's environment and log lines all go through, well-formed and ill-formed input.
#include "base/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The texts are counted strings, so a row can hold a zero unit. A letter a to f right after a \x
// escape would be read as part of it; z is not a hex digit and ends the escape.
struct Utf8Case {
  const char* what;
  std::string utf8;
  std::u16string utf16;
};

// Each ill-formed sequence becomes one U+FFFD and the bytes after it decode again.
const std::vector<Utf8Case> kUtf8ToUtf16 = {
    {"ASCII", "name.bin", u"name.bin"},
    {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", u"\u00e9\u20ac\U0001F600"},
    {"an embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
    {"a lead byte cut short", "\xe2\x82z", u"\uFFFDz"},
    {"a lead byte at the end", "a\xf0", u"a\uFFFD"},
    {"an overlong form", "\xc0\xafz", u"\uFFFDz"},
    {"an encoded surrogate", "\xed\xa0\x80z", u"\uFFFDz"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80z", u"\uFFFDz"},
    {"a byte no sequence starts with", "\xffz", u"\uFFFDz"},
};

// One mark per sequence, not per byte: ed a0 80 would decode to 0xD800 and f4 90 80 80 to
// 0x110000, and each gives a single U+FFFD.
TEST(Utf8ToUtf16, DecodesWellFormedAndReplacesEachIllFormedSequenceOnce) {
  for (const Utf8Case& c : kUtf8ToUtf16) EXPECT_EQ(base::Utf8ToUtf16(c.utf8), c.utf16) << c.what;
}

struct Utf16Case {
  const char* what;
  std::u16string utf16;
  std::string utf8;
};

const std::vector<Utf16Case> kUtf16ToUtf8 = {
    {"ASCII", u"name.bin", "name.bin"},
    {"a pair and two BMP characters", u"\U0001F600\u00e9\u20ac", "\xf0\x9f\x98\x80\xc3\xa9\xe2\x82\xac"},
    {"a lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"z", "a\xef\xbf\xbdz"},
    {"a lone low surrogate", std::u16string(1, char16_t(0xDC00)), "\xef\xbf\xbd"},
    {"a high surrogate at the end", std::u16string(u"a") + char16_t(0xDBFF), "a\xef\xbf\xbd"},
};

TEST(Utf16ToUtf8, EncodesPairsAndReplacesUnpairedSurrogates) {
  for (const Utf16Case& c : kUtf16ToUtf8) EXPECT_EQ(base::Utf16ToUtf8(c.utf16), c.utf8) << c.what;
}

// The pointer must not be read when the count is 0.
TEST(Utf16ToUtf8, NullWithNoUnitsIsEmpty) { EXPECT_EQ(base::Utf16ToUtf8(nullptr, 0), ""); }

// Byte names (POSIX file names) keep every byte through the lossless forms, and
// different names never give the same text.
TEST(LosslessBytes, EveryByteStringComesBackExactly) {
  // The last name is a genuine U+FFFD, which must stay distinct from the ill-formed names. The
  // explicit length 2 keeps the name that starts with a zero byte from becoming empty.
  const std::vector<std::string> names = {"plain",       "caf\xc3\xa9",  "\xff\xfe", "a\x80z",
                                          "\xe2\x82",    "\xed\xa0\x80", "\xc0\xaf", std::string("\0x", 2),
                                          "\xef\xbf\xbd"};
  std::vector<std::u16string> texts;
  for (const std::string& name : names) {
    const std::u16string text = base::BytesToUtf16Lossless(name);
    std::string back;
    ASSERT_TRUE(base::Utf16ToBytesLossless(text.data(), text.size(), &back));
    EXPECT_EQ(back, name);
    // Comparing with the texts so far covers each pair once, 36 for the nine names.
    for (const std::u16string& other : texts) EXPECT_NE(text, other);
    texts.push_back(text);
  }
  // The stray byte 0x80 becomes the lone low surrogate 0xDC00 + 0x80 = 0xDC80.
  EXPECT_EQ(base::BytesToUtf16Lossless("a\x80"), std::u16string(u"a") + char16_t(0xDC80));
}

TEST(LosslessBytes, RefusesUnitsNoBytesGive) {
  // 0xDC7F lies just below 0xDC80: it would stand for byte 0x7F, which is ASCII, and accepting it
  // would give that byte a second spelling.
  const std::vector<std::u16string> texts = {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC7F)),
                                             std::u16string(1, char16_t(0xDC00))};
  for (const std::u16string& text : texts) {
    std::string out;
    // The cast prints the unit as a number, 55296 for 0xD800.
    EXPECT_FALSE(base::Utf16ToBytesLossless(text.data(), text.size(), &out)) << static_cast<unsigned>(text[0]);
  }
}

}  // namespace
