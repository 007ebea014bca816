// Conversions of the typed configuration values: the rules of each class, the
// neighbours of every range bound, the text rules, and the value's own message.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/config/config_conversion.h"
#include "common/config/config_value_complex.h"
#include "common/config/config_value_factory.h"
#include "common/result_codes.h"
#include "support/config_native.h"
#include "support/config_test_messages.h"

namespace configtest {
namespace {

// Checks the eleven typed values that CreateConfigValue makes, mostly from tables of cases.
// RunRead stores something in a fresh value and reads it as another type; RunWrite stores, tries a
// second write and looks at what the value then holds. Native carries a C++ value together with
// its type, and that type selects the setter or getter. Later tests look beneath the conversions,
// at the message each value keeps its content in and at values rebuilt from command messages. The
// rule shared by both runners is that a refused conversion changes nothing.
constexpr int32_t kOk = rts::kOk;
constexpr int32_t kBad = rts::kErrBadArgument;

// The numbers are the type codes passed to CreateConfigValue, counted up from 1 for kComplex to 11
// for kText. Several loops run from kBool to kText, so the order and the lack of gaps matter.
enum Code : uint32_t { kComplex = 1, kBool, kI8, kI16, kI32, kI64, kU8, kU16, kU32, kU64, kText };

boost::shared_ptr<CConfigValue> Make(uint32_t code) {
  // A missing value is reported with EXPECT, because ASSERT cannot be used in a function that
  // returns something.
  boost::shared_ptr<CConfigValue> value = CreateConfigValue(code);
  EXPECT_TRUE(value) << code;
  return value;
}

// A value of a type code, holding `stored` (which must be accepted), read as `target`.
struct ReadCase {
  uint32_t code;
  Native stored;
  Native target;              // the getter's type, and the value a failed read must leave
  std::optional<Native> out;  // nullopt: the read fails with 0xe0ff0007
};

// A value of a type code holding `before` (in its own type), then set from `in`.
struct WriteCase {
  uint32_t code;
  Native before;
  Native in;
  bool accepted;
  Native after;  // in the value's own type; equal to `before` when refused
};

// Each case gets a new value, so the order of a table has no influence. The ASSERT only ends this
// one case; the calling loop carries on with the next.
void RunRead(const ReadCase& c) {
  SCOPED_TRACE("type " + std::to_string(c.code) + " holding " + Describe(c.stored) + " read as " + Describe(c.target));
  auto value = Make(c.code);
  ASSERT_EQ(SetNative(*value, c.stored), kOk);
  // The copy's type picks the getter, and its content is what a failed read must leave in place.
  // The original stays in c.target for that comparison.
  Native target = c.target;
  const int32_t result = GetNative(*value, target);
  if (c.out) {
    EXPECT_EQ(result, kOk);
    EXPECT_EQ(target, *c.out) << Describe(target);
  } else {
    EXPECT_EQ(result, kBad);
    EXPECT_EQ(target, c.target) << "a failed read leaves the output";
  }
}

void RunWrite(const WriteCase& c) {
  SCOPED_TRACE("type " + std::to_string(c.code) + " holding " + Describe(c.before) + " set from " + Describe(c.in));
  auto value = Make(c.code);
  ASSERT_EQ(SetNative(*value, c.before), kOk);
  EXPECT_EQ(SetNative(*value, c.in), c.accepted ? kOk : kBad);
  // The content is read back in the value's own type, whether the write was accepted or not. After
  // a refusal it must still be what was stored first.
  EXPECT_EQ(OwnValue(*value), c.after) << Describe(OwnValue(*value));
}

// Integer values, the edge cases named for them and the cross-type rules.
TEST(ConfigValueInt, Conversions) {
  // A number reads as another integer type only if it fits: 30000 goes into a uint16_t but not
  // into a uint8_t. Any number but 0 reads as true. The 8-bit types turn into text as one
  // character, so int8_t 65 gives "A", while the wider types give decimal digits.
  const ReadCase reads[] = {
      {kI32, int32_t{-1}, uint32_t{7}, std::nullopt},
      {kI32, int32_t{-1}, int64_t{7}, Native(int64_t{-1})},
      {kI32, int32_t{-1}, false, Native(true)},
      {kI32, int32_t{-1}, Wide(u"x"), Wide(u"-1")},
      {kI32, int32_t{0}, true, Native(false)},
      {kI16, int16_t{30000}, uint8_t{9}, std::nullopt},
      {kI16, int16_t{30000}, uint16_t{9}, Native(uint16_t{30000})},
      {kI16, int16_t{-30000}, Wide(u""), Wide(u"-30000")},
      {kI8, int8_t{65}, Wide(u""), Wide(u"A")},
      {kI8, int8_t{65}, int32_t{0}, Native(int32_t{65})},
      {kI8, int8_t{-23}, Wide(u""), Wide(u"\u00e9")},  // the byte 0xe9 as the "C" locale widens it
      {kU8, uint8_t{48}, Wide(u""), Wide(u"0")},
      {kU8, uint8_t{200}, int8_t{1}, std::nullopt},
      {kU64, uint64_t{18446744073709551615u}, Wide(u""), Wide(u"18446744073709551615")},
      {kI64, int64_t{std::numeric_limits<int64_t>::min()}, Wide(u""), Wide(u"-9223372036854775808")},
      {kU32, uint32_t{5}, false, Native(true)},
      {kU16, uint16_t{65535}, int16_t{0}, std::nullopt},
  };
  for (const ReadCase& c : reads) RunRead(c);

  // Text is parsed as a number by the wider types only; the 8-bit ones refuse it, even "A" and
  // "3". For unsigned types a minus sign wraps, so "-1" gives 4294967295 in 32 bits, but a
  // negative integer is refused, as int8_t -1 is for the uint16_t value.
  const WriteCase writes[] = {
      {kU32, uint32_t{9}, Wide(u"-1"), true, uint32_t{4294967295u}},
      {kU32, uint32_t{9}, Wide(u"4294967296"), false, uint32_t{9}},
      {kI16, int16_t{1}, int32_t{40000}, false, int16_t{1}},
      {kI16, int16_t{1}, int32_t{30000}, true, int16_t{30000}},
      {kI8, int8_t{65}, Wide(u"65"), false, int8_t{65}},
      {kI8, int8_t{65}, Wide(u"A"), false, int8_t{65}},
      {kU8, uint8_t{3}, Wide(u"3"), false, uint8_t{3}},
      {kI32, int32_t{4}, true, true, int32_t{1}},
      {kU64, uint64_t{4}, false, true, uint64_t{0}},
      {kI32, int32_t{4}, uint64_t{2147483648u}, false, int32_t{4}},
      {kU16, uint16_t{4}, int8_t{-1}, false, uint16_t{4}},
      {kI64, int64_t{4}, uint64_t{9223372036854775807u}, true, int64_t{9223372036854775807}},
      {kI64, int64_t{4}, uint64_t{9223372036854775808u}, false, int64_t{4}},
  };
  for (const WriteCase& c : writes) RunWrite(c);
}

// Text into the 16-, 32- and 64-bit integers: the whole text a decimal number with an
// optional sign, nothing else.
TEST(ConfigValueInt, TextRules) {
  // For an unsigned type the digits must fit before the sign is applied, and the result wraps.
  // With 16 bits, "-65535" gives 65536 - 65535 = 1, while "-65536" is refused because 65536 itself
  // is out of range. The 64-bit cases repeat this at their own bound.
  const WriteCase writes[] = {
      {kI32, int32_t{7}, Wide(u"+5"), true, int32_t{5}},
      {kI32, int32_t{7}, Wide(u"-0"), true, int32_t{0}},
      {kI32, int32_t{7}, Wide(u"007"), true, int32_t{7}},
      {kI32, int32_t{7}, Wide(u""), false, int32_t{7}},
      {kI32, int32_t{7}, Wide(u" 5"), false, int32_t{7}},
      {kI32, int32_t{7}, Wide(u"5 "), false, int32_t{7}},
      {kI32, int32_t{7}, Wide(u"+"), false, int32_t{7}},
      {kI32, int32_t{7}, Wide(u"-"), false, int32_t{7}},
      {kI32, int32_t{7}, Wide(u"--1"), false, int32_t{7}},
      {kI32, int32_t{7}, Wide(u"+-1"), false, int32_t{7}},
      {kI32, int32_t{7}, Wide(u"0x10"), false, int32_t{7}},
      {kI32, int32_t{7}, Wide(u"1e3"), false, int32_t{7}},
      {kI32, int32_t{7}, Wide(u"12a"), false, int32_t{7}},
      {kI32, int32_t{7}, Wide(u"\u0661"), false, int32_t{7}},  // a digit, but not an ASCII one
      {kI32, int32_t{7}, Wide(u"\u0131"), false, int32_t{7}},  // its low byte is "1"
      {kI32, int32_t{7}, Native(std::u16string(u"1\0", 2)), false, int32_t{7}},
      {kU16, uint16_t{7}, Wide(u"-1"), true, uint16_t{65535}},
      {kU16, uint16_t{7}, Wide(u"-65535"), true, uint16_t{1}},
      {kU16, uint16_t{7}, Wide(u"-65536"), false, uint16_t{7}},
      {kU64, uint64_t{7}, Wide(u"-1"), true, uint64_t{18446744073709551615u}},
      {kU64, uint64_t{7}, Wide(u"-18446744073709551615"), true, uint64_t{1}},
      {kU64, uint64_t{7}, Wide(u"-18446744073709551616"), false, uint64_t{7}},
  };
  for (const WriteCase& c : writes) RunWrite(c);
}

// Writes a 128-bit number in decimal, which std::to_string has no overload for. The bounds tests
// need it for texts one past the 64-bit limits.
std::string Decimal(__int128 value) {
  // The loop below produces no digit for 0, so without this branch the text would be empty.
  if (value == 0) return "0";
  const bool negative = value < 0;
  // The sign is removed in unsigned arithmetic, where negation cannot overflow even for the
  // smallest value.
  unsigned __int128 magnitude =
      negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
  std::string digits;
  while (magnitude != 0) {
    // The lowest digit comes out first, so each one is put in front of the others: 305 yields 5,
    // then 0, then 3.
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  return negative ? "-" + digits : digits;
}

template <typename T>
uint32_t CodeOf() {
  return kConfigTypeCodeOf<T>;
}

// Each integer type at its bounds and one past them: set from the widest types, read
// out of the widest types, from text, and out of a text value.
template <typename T>
void CheckBounds() {
  using Limits = std::numeric_limits<T>;
  // NOLINTNEXTLINE(bugprone-signed-char-misuse): int8_t's bounds, sign-extended on purpose
  const __int128 lo = Limits::min();
  // The bounds are held in 128 bits so that hi + 1 and lo - 1 can be computed for the 64-bit types
  // too. For int8_t they are -128 and 127, with 128 and -129 as the neighbours that must be
  // refused.
  const __int128 hi = Limits::max();
  const uint32_t code = CodeOf<T>();
  // Cases are only collected here and all run at the end. Each starts from T{1}, so a wrong result
  // of 0 or an unwanted change stands out in most of them.
  std::vector<WriteCase> writes;
  std::vector<ReadCase> reads;
  // From the 64-bit types and back out of them.
  writes.push_back({code, T{1}, Native(int64_t(lo)), true, Native(T(lo))});
  writes.push_back({code, T{1}, Native(uint64_t(hi)), true, Native(T(hi))});
  reads.push_back({kI64, Native(int64_t(lo)), Native(T{1}), Native(T(lo))});
  reads.push_back({kU64, Native(uint64_t(hi)), Native(T{1}), Native(T(hi))});
  // The value below int64_t's minimum cannot be passed in any 64-bit type, so it is tried as text
  // only. For the unsigned types lo is 0, and this case offers them -1.
  if (lo > std::numeric_limits<int64_t>::min()) {
    writes.push_back({code, T{1}, Native(int64_t(lo - 1)), false, Native(T{1})});
    reads.push_back({kI64, Native(int64_t(lo - 1)), Native(T{1}), std::nullopt});
  }
  // Leaves out uint64_t alone, whose maximum has no larger neighbour in a 64-bit type. It too is
  // covered by the text cases.
  if (hi < std::numeric_limits<uint64_t>::max()) {
    writes.push_back({code, T{1}, Native(uint64_t(hi + 1)), false, Native(T{1})});
    reads.push_back({kU64, Native(uint64_t(hi + 1)), Native(T{1}), std::nullopt});
  }
  // A text value read as T goes through the signed or unsigned 64-bit reading.
  reads.push_back({kText, Wide(Decimal(lo)), Native(T{1}), Native(T(lo))});
  reads.push_back({kText, Wide(Decimal(hi)), Native(T{1}), Native(T(hi))});
  reads.push_back({kText, Wide(Decimal(hi + 1)), Native(T{1}), std::nullopt});
  if (Limits::is_signed) {
    reads.push_back({kText, Wide(Decimal(lo - 1)), Native(T{1}), std::nullopt});
  } else {
    // "-1" wraps to the 64-bit maximum, which only the 64-bit type holds.
    const std::optional<Native> wrapped =
        sizeof(T) == 8 ? std::optional<Native>(Native(T(hi))) : std::optional<Native>();
    // The wrap happens in 64 bits here, not in the width of T: "-1" becomes 18446744073709551615,
    // which is too large for uint16_t. Writing the same text into a uint16_t value wraps at 16
    // bits and gives 65535.
    reads.push_back({kText, Wide(u"-1"), Native(T{1}), wrapped});
  }
  // Text into T itself, for the types that take text.
  if (sizeof(T) > 1) {
    // The one-byte types are kept out by the size check because they refuse all text, as the
    // conversion table above shows.
    writes.push_back({code, T{1}, Wide(Decimal(lo)), true, Native(T(lo))});
    writes.push_back({code, T{1}, Wide(Decimal(hi)), true, Native(T(hi))});
    writes.push_back({code, T{1}, Wide(Decimal(hi + 1)), false, Native(T{1})});
    if (Limits::is_signed) {
      writes.push_back({code, T{1}, Wide(Decimal(lo - 1)), false, Native(T{1})});
    } else {
      // Minus the maximum wraps to 1, for uint16_t 65536 - 65535. That equals the starting value,
      // so the acceptance shows only in the result code; one step further, -hi - 1, is refused.
      writes.push_back({code, T{1}, Wide(Decimal(-hi)), true, Native(T{1})});
      writes.push_back({code, T{1}, Wide(Decimal(-hi - 1)), false, Native(T{1})});
    }
  }
  // All cases run even if some fail, and the trace set in RunWrite and RunRead names the type and
  // values of the one that did.
  for (const WriteCase& c : writes) RunWrite(c);
  for (const ReadCase& c : reads) RunRead(c);
}

TEST(ConfigValueInt, RangeBoundsAndTheirNeighbours) {
  CheckBounds<int8_t>();
  CheckBounds<int16_t>();
  CheckBounds<int32_t>();
  CheckBounds<int64_t>();
  CheckBounds<uint8_t>();
  CheckBounds<uint16_t>();
  CheckBounds<uint32_t>();
  CheckBounds<uint64_t>();
}

TEST(ConfigValueBool, Conversions) {
  // Text must be a number equal to 0 or 1, where a sign and leading zeros are allowed: "+1" and
  // "001" are true, "-0" is false, and "2", "10" and "-1" are refused. Integers are treated more
  // loosely, since anything other than 0 becomes true, including 7 and -1.
  const WriteCase writes[] = {
      {kBool, false, Wide(u"2"), false, false},   {kBool, false, Wide(u"true"), false, false},
      {kBool, false, Wide(u"-1"), false, false},  {kBool, false, Wide(u"+1"), true, true},
      {kBool, false, Wide(u"001"), true, true},   {kBool, false, Wide(u"1"), true, true},
      {kBool, true, Wide(u"0"), true, false},     {kBool, true, Wide(u"-0"), true, false},
      {kBool, true, Wide(u"+00"), true, false},   {kBool, false, Wide(u"10"), false, false},
      {kBool, false, Wide(u"0-1"), false, false}, {kBool, false, Wide(u""), false, false},
      {kBool, false, Wide(u"+"), false, false},   {kBool, false, Wide(u" 1"), false, false},
      {kBool, false, int32_t{7}, true, true},     {kBool, true, uint64_t{0}, true, false},
      {kBool, false, int8_t{-1}, true, true},
  };
  for (const WriteCase& c : writes) RunWrite(c);

  // The 7 is already reduced to true when it is stored, so it reads back as 1.
  const ReadCase reads[] = {
      {kBool, int32_t{7}, uint64_t{9}, Native(uint64_t{1})},
      {kBool, true, int8_t{9}, Native(int8_t{1})},
      {kBool, false, uint32_t{9}, Native(uint32_t{0})},
      {kBool, true, Wide(u""), Wide(u"1")},
      {kBool, false, Wide(u""), Wide(u"0")},
  };
  for (const ReadCase& c : reads) RunRead(c);
}

TEST(ConfigValueWstr, Conversions) {
  // The text is parsed anew for the type asked for. "300" is refused for uint8_t but fine for
  // uint16_t, and "-5" reads as true, although the text "-1" cannot be written into a bool value.
  const ReadCase reads[] = {
      {kText, Wide(u"300"), uint8_t{1}, std::nullopt},
      {kText, Wide(u"300"), uint16_t{1}, Native(uint16_t{300})},
      {kText, Wide(u"abc"), Wide(u""), Wide(u"abc")},
      {kText, Wide(u"-5"), int8_t{1}, Native(int8_t{-5})},
      {kText, Wide(u"-5"), true, Native(true)},
      {kText, Wide(u"0"), true, Native(false)},
      {kText, Wide(u"-1"), uint64_t{1}, Native(uint64_t{18446744073709551615u})},
      {kText, Wide(u"-1"), uint32_t{1}, std::nullopt},
      {kText, Wide(u" 3"), int32_t{1}, std::nullopt},
  };
  for (const ReadCase& c : reads) RunRead(c);
  // Text that is no number fails every numeric read.
  const Native numeric[] = {false,      int8_t{1},   int16_t{1},  int32_t{1}, int64_t{1},
                            uint8_t{1}, uint16_t{1}, uint32_t{1}, uint64_t{1}};
  // Covers bool and the eight integer types, and each target must keep its own start value after
  // the failure.
  for (const Native& target : numeric) RunRead({kText, Wide(u"abc"), target, std::nullopt});

  // All of these writes are accepted. The 8-bit integers become a character, 65 giving "A", while
  // wider ones become digits, and a bool becomes "1" or "0". An empty text is stored as such and
  // not refused.
  const WriteCase writes[] = {
      {kText, Wide(u"x"), int32_t{-42}, true, Wide(u"-42")},
      {kText, Wide(u"x"), uint64_t{18446744073709551615u}, true, Wide(u"18446744073709551615")},
      {kText, Wide(u"x"), int8_t{65}, true, Wide(u"A")},
      {kText, Wide(u"x"), uint8_t{66}, true, Wide(u"B")},
      {kText, Wide(u"x"), true, true, Wide(u"1")},
      {kText, Wide(u"x"), false, true, Wide(u"0")},
      {kText, Wide(u"x"), Wide(u""), true, Wide(u"")},
  };
  for (const WriteCase& c : writes) RunWrite(c);
}

TEST(ConfigValue, EmptyValuesReadAsZeroOrEmptyText) {
  // The loop starts behind kComplex, which holds a nested message and has no zero or empty text to
  // compare with.
  for (uint32_t code = kBool; code <= kText; ++code) {
    auto value = Make(code);
    EXPECT_EQ(value->GetType(), code);
    EXPECT_EQ(NameID(value->ValueMessage().Handle()), 0u) << "empty message until a value is stored";
    EXPECT_EQ(OwnValue(*value), ZeroOf(code)) << code;
  }
}

// How each type keeps its value: a message of name ID 0x70005 with one field 0x70005.
TEST(ConfigValue, StoredRepresentation) {
  using ByteBlock = std::vector<unsigned char>;
  // One of the four optional members is set in each case, the kind of field the type uses. The
  // others stay empty and state that the field cannot be read as that kind.
  struct Case {
    uint32_t code;
    Native in;
    std::optional<int32_t> int32;
    std::optional<uint32_t> uint32;
    std::optional<ByteBlock> bytes;
    std::optional<std::u16string> text;
  };
  // bool and int32_t share the int32 field, uint32_t has its own kind and text is a wide string.
  // The 8-, 16- and 64-bit integers are stored as byte blocks, lowest byte first: 0x1234 becomes
  // 0x34, 0x12.
  const Case cases[] = {
      {kBool, true, 1, {}, {}, {}},
      {kBool, false, 0, {}, {}, {}},
      {kI8, int8_t{-2}, {}, {}, ByteBlock{0xfe}, {}},
      {kI16, int16_t{0x1234}, {}, {}, ByteBlock{0x34, 0x12}, {}},
      {kI32, int32_t{-5}, -5, {}, {}, {}},
      {kI64, int64_t{0x0102030405060708}, {}, {}, ByteBlock{8, 7, 6, 5, 4, 3, 2, 1}, {}},
      {kU8, uint8_t{200}, {}, {}, ByteBlock{0xc8}, {}},
      {kU16, uint16_t{0xbeef}, {}, {}, ByteBlock{0xef, 0xbe}, {}},
      {kU32, uint32_t{0xfffffffe}, {}, 0xfffffffeu, {}, {}},
      {kU64, uint64_t{0x8000000000000001u}, {}, {}, ByteBlock{1, 0, 0, 0, 0, 0, 0, 0x80}, {}},
      {kText, Wide(u"abc"), {}, {}, {}, u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.in));
    auto value = Make(c.code);
    ASSERT_EQ(SetNative(*value, c.in), kOk);
    const TARN_DataHandle h = value->ValueMessage().Handle();
    EXPECT_EQ(NameID(h), 0x70005u);
    EXPECT_EQ(Count(h, 0x70005), 1u);
    // The field is queried as every one of the four kinds, so a value stored under the wrong kind
    // fails twice: once where it is missing and once where it turns up.
    EXPECT_EQ(Int32(h, 0x70005), c.int32);
    EXPECT_EQ(UInt32(h, 0x70005), c.uint32);
    EXPECT_EQ(Bytes(h, 0x70005), c.bytes);
    EXPECT_EQ(WideText(h, 0x70005), c.text);
  }
}

TEST(ConfigValue, MessagesOnlyThroughComplex) {
  TARN_DataHandleWrapper message(0x1234);
  // The ordinary types refuse a message in both directions, and a refused read must leave the
  // output wrapper without a message.
  for (uint32_t code = kBool; code <= kText; ++code) {
    auto value = Make(code);
    EXPECT_EQ(value->SetValue(message), kBad) << code;
    TARN_DataHandleWrapper out;
    EXPECT_EQ(value->GetValue(out), kBad) << code;
    EXPECT_TRUE(out.IsNull());
  }
  auto complex = Make(kComplex);
  // The complex type refuses the reverse: flags, numbers and text can be neither stored nor read.
  // The target starts as a copy of the input only to choose the getter.
  for (const Native& in : {Native(true), Native(int32_t{1}), Native(uint64_t{1}), Wide(u"1")}) {
    EXPECT_EQ(SetNative(*complex, in), kBad) << Describe(in);
    Native target = in;
    EXPECT_EQ(GetNative(*complex, target), kBad) << Describe(in);
  }
}

TEST(ConfigValueComplex, HoldsTheNestedMessageAsAnItem) {
  auto value = Make(kComplex);
  {
    // The wrapper ends with this block, so the reads below show that the value keeps the nested
    // message available on its own.
    TARN_DataHandleWrapper nested(0x4242);
    TARN_Msg_PutUInt32(nested.Handle(), 7, 99);
    ASSERT_EQ(value->SetValue(nested), kOk);
  }
  EXPECT_EQ(static_cast<CConfigValueComplex&>(*value).NestedNameID(), 0x4242u);
  const TARN_DataHandle h = value->ValueMessage().Handle();
  EXPECT_EQ(NameID(h), 0x70005u);
  // The field 0x70005 holds the nested message's name ID, and the message itself is an item under
  // that ID. Reading takes both steps: the field says 0x4242, and that names the item to fetch.
  EXPECT_EQ(UInt32(h, 0x70005), 0x4242u);
  EXPECT_EQ(Count(h, 0x4242), 1u);
  TARN_DataHandleWrapper out;
  ASSERT_EQ(value->GetValue(out), kOk);
  EXPECT_EQ(NameID(out.Handle()), 0x4242u);
  EXPECT_EQ(UInt32(out.Handle(), 7), 99u);
}

TEST(ConfigValueFactory, CodesOutsideOneToElevenGiveNoValue) {
  // Besides the neighbours 0 and 12, this tries 0x80000001, which would look like code 1 if the
  // top bit were dropped, and 0xffffffff, which is what -1 becomes as an unsigned code.
  for (uint32_t code : {0u, 12u, 0x80000001u, 0xffffffffu}) EXPECT_FALSE(CreateConfigValue(code)) << code;
}

// A value taken from a command message shares that message's item 0x70005.
TEST(ConfigValueFactory, FromCommandMessage) {
  // Describes a command message through its type code and value item, either of which may be
  // absent, and says whether a value must come out of it.
  struct Case {
    const char* name;
    std::optional<int32_t> typeCode;  // field 0x70007
    bool typeCodeUnsigned;            // put as the wrong kind
    bool withItem;
    bool expectValue;
  };
  // The type code alone decides whether there is a value: it must be a signed field in 1 to 11. A
  // missing item is no failure and gives an empty value that reads as 0.
  const Case cases[] = {
      {"int32 with item", 5, false, true, true},
      {"int32 without item", 5, false, false, true},
      {"code 12", 12, false, true, false},
      {"code 0", 0, false, true, false},
      {"code -1", -1, false, true, false},
      {"no code", std::nullopt, false, true, false},
      {"code of the wrong kind", 5, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TARN_DataHandleWrapper command(0x70002);
    if (c.typeCode) {
      if (c.typeCodeUnsigned)
        TARN_Msg_PutUInt32(command.Handle(), 0x70007, static_cast<uint32_t>(*c.typeCode));
      else
        TARN_Msg_PutInt32(command.Handle(), 0x70007, *c.typeCode);
    }
    if (c.withItem) {
      TARN_DataHandleWrapper item(0x70005);
      TARN_Msg_PutInt32(item.Handle(), 0x70005, -77);
      TARN_Msg_PutData(command.Handle(), item.Handle());
    }
    // Counted after the command and its item are complete, so a difference can come only from
    // creating the value.
    const size_t messagesBefore = tarnref::LiveMessages();
    boost::shared_ptr<CConfigValue> value = CreateConfigValueFromMessage(command);
    ASSERT_EQ(static_cast<bool>(value), c.expectValue);
    if (!value) continue;
    EXPECT_EQ(value->GetType(), 5u);
    int32_t read = 1;
    EXPECT_EQ(value->GetValue(read), kOk);
    EXPECT_EQ(read, c.withItem ? -77 : 0);
    if (c.withItem) {
      EXPECT_EQ(tarnref::LiveMessages(), messagesBefore) << "the item is shared, not copied";
    }
  }
}

TEST(ConfigValueFactory, ComplexFromCommandMessageReadsTheNestedNameID) {
  TARN_DataHandleWrapper command(0x70002);
  {
    // The value that wrote the command is gone before the second one is made, so the nested
    // message must be found through the command alone.
    auto original = Make(kComplex);
    TARN_DataHandleWrapper nested(0x777);
    TARN_Msg_PutInt32(nested.Handle(), 1, 5);
    ASSERT_EQ(original->SetValue(nested), kOk);
    ASSERT_EQ(original->AppendToMessage(command), kOk);
  }
  auto value = CreateConfigValueFromMessage(command);
  ASSERT_TRUE(value);
  // The name ID is not passed in; it has to be recovered from the field inside the value message
  // before GetValue can find the nested item.
  EXPECT_EQ(static_cast<CConfigValueComplex&>(*value).NestedNameID(), 0x777u);
  TARN_DataHandleWrapper out;
  ASSERT_EQ(value->GetValue(out), kOk);
  EXPECT_EQ(Int32(out.Handle(), 1), 5);
}

// A block of another width than the type's reads only what fits, never past the value.
TEST(ConfigValueFactory, BlocksOfTheWrongWidth) {
  struct Case {
    uint32_t code;
    std::vector<unsigned char> block;
    int64_t expected;
  };
  // A block shorter than the type fills the low bytes: the single byte 5 gives the int16_t value
  // 5. A block that is too long, or empty, gives 0; three bytes for an int16_t are not cut down to
  // the first two.
  const Case cases[] = {
      {kI16, {0x05}, 5},
      {kI16, {0x01, 0x02, 0x03}, 0},
      {kI64, {}, 0},
      {kU8, {1, 2}, 0},
  };
  for (const Case& c : cases) {
    TARN_DataHandleWrapper command(0x70002);
    TARN_Msg_PutInt32(command.Handle(), 0x70007, static_cast<int32_t>(c.code));
    TARN_DataHandleWrapper item(0x70005);
    TARN_Msg_PutBinary(item.Handle(), 0x70005, c.block.data(), static_cast<uint32_t>(c.block.size()));
    TARN_Msg_PutData(command.Handle(), item.Handle());
    auto value = CreateConfigValueFromMessage(command);
    ASSERT_TRUE(value);
    // Starts at -1, so an expected 0 must really have been written. The int64_t getter can take
    // the result of all the types in the table.
    int64_t read = -1;
    EXPECT_EQ(value->GetValue(read), kOk);
    EXPECT_EQ(read, c.expected) << c.code << " with " << c.block.size() << " bytes";
  }
}

// Overrides nothing and has type code 0, which CreateConfigValue never gives out. It lets the test
// reach the base class's own behaviour.
class CUntypedValue : public CConfigValue {
 public:
  CUntypedValue() : CConfigValue(0) {}
};

TEST(ConfigValueAppend, WritesTypeCodeAndSharesTheValueMessage) {
  auto value = Make(kU16);
  ASSERT_EQ(value->SetValue(uint16_t{513}), kOk);
  TARN_DataHandleWrapper command(0x70002);
  ASSERT_EQ(value->AppendToMessage(command), kOk);
  EXPECT_EQ(Int32(command.Handle(), 0x70007), 8);
  Item item(command.Handle(), 0x70005);
  ASSERT_TRUE(item.Present());
  // 513 is 0x0201, so the block holds the byte 1 followed by the byte 2.
  EXPECT_EQ(Bytes(item.h, 0x70005), (std::vector<unsigned char>{1, 2}));

  CUntypedValue untyped;
  TARN_DataHandleWrapper empty(0x70002);
  // Type 0 is refused before anything is put into the command. An empty value message has name ID
  // 0, so the count under ID 0 below would reveal it if it had been added.
  EXPECT_EQ(untyped.AppendToMessage(empty), kBad);
  EXPECT_EQ(Count(empty.Handle(), 0x70007), 0u);
  EXPECT_EQ(Count(empty.Handle(), 0), 0u) << "not even the empty value message";
  int32_t read = 3;
  EXPECT_EQ(untyped.GetValue(read), kBad);
  EXPECT_EQ(untyped.SetValue(int32_t{1}), kBad);
  EXPECT_EQ(read, 3);
}

// Setting a value never changes a message already handed out: the old message stays
// with whoever shares it.
TEST(ConfigValue, StoringReplacesTheMessageInsteadOfChangingIt) {
  auto value = Make(kI32);
  ASSERT_EQ(value->SetValue(int32_t{1}), kOk);
  TARN_DataHandleWrapper command(0x70002);
  // The command takes its share between the two writes. It must go on showing 1 afterwards, while
  // the value itself reads 2.
  ASSERT_EQ(value->AppendToMessage(command), kOk);
  ASSERT_EQ(value->SetValue(int32_t{2}), kOk);
  Item item(command.Handle(), 0x70005);
  EXPECT_EQ(Int32(item.h, 0x70005), 1);
  // One field, not two: the second write neither replaced the old message's field nor added
  // another one next to it.
  EXPECT_EQ(Count(item.h, 0x70005), 1u);
  int32_t read = 0;
  EXPECT_EQ(value->GetValue(read), kOk);
  EXPECT_EQ(read, 2);
}

}  // namespace
}  // namespace configtest
