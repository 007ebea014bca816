// Values in and out of messages: every kind, repeated fields, the buffer protocol of
// block reads, kinds that do not convert, and contained items.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/message_helper.h"
#include "tarn/tarn_msg.h"
#include "tarnref/results.h"

namespace {

using hosttest::OwnedMessage;

// Stores values in messages and reads them back through the Put and Get calls, checking contents,
// counts and error results. A field ID can hold several values, which are read by index in the
// order in which they were put. Texts and blocks are read with a two-call protocol, one call for
// the length and one for the data, and the three Read helpers wrap it and check the terminator
// where there is one. The later tests cover reads of the wrong kind, indexes past the end, buffers
// that are too small and messages contained in other messages.
constexpr uint32_t kField = 0x2070e;

// The first call passes no buffer and size 0, which asks for the length alone. The second offers
// one char more for the terminator, which the reported length leaves out: "abc" reports 3 and
// needs 4.
std::string ReadString(TARN_DataHandle h, uint32_t field, uint32_t index) {
  uint32_t len = 0;
  if (TARN_Msg_GetStringAt(h, field, index, nullptr, 0, &len) != tarnref::kOk) return "<fail>";
  // Filled with 'x' so that the zero found at the end must have been written by the library.
  std::vector<char> buf(len + 1, 'x');
  uint32_t copied = 0;
  if (TARN_Msg_GetStringAt(h, field, index, buf.data(), len + 1, &copied) != tarnref::kOk) return "<fail>";
  EXPECT_EQ(copied, len);
  EXPECT_EQ(buf[len], '\0');
  // Built with the length, so a text with a zero inside, such as "a\0b", comes back with all three
  // chars.
  return std::string(buf.data(), len);
}

// Same two steps as ReadString, but lengths and buffer sizes count UTF-16 units and not bytes. A
// character outside the basic plane, such as U+1F600, counts as two.
std::u16string ReadWString(TARN_DataHandle h, uint32_t field, uint32_t index) {
  uint32_t len = 0;
  if (TARN_Msg_GetWStringAt(h, field, index, nullptr, 0, &len) != tarnref::kOk) return u"<fail>";
  std::vector<char16_t> buf(len + 1, u'x');
  uint32_t copied = 0;
  if (TARN_Msg_GetWStringAt(h, field, index, buf.data(), len + 1, &copied) != tarnref::kOk) return u"<fail>";
  EXPECT_EQ(copied, len);
  EXPECT_EQ(buf[len], u'\0');
  return std::u16string(buf.data(), len);
}

// Blocks have no terminator, so the buffer is exactly as long as the value. For an empty block the
// second call passes size 0 and must succeed as well. A failure returns the single byte 0xEE,
// which none of the stored blocks equals.
std::vector<unsigned char> ReadBinary(TARN_DataHandle h, uint32_t field, uint32_t index) {
  uint32_t len = 0;
  if (TARN_Msg_GetBinaryAt(h, field, index, nullptr, 0, &len) != tarnref::kOk) return {0xEE};
  std::vector<unsigned char> buf(len);
  uint32_t copied = 0;
  if (TARN_Msg_GetBinaryAt(h, field, index, buf.data(), len, &copied) != tarnref::kOk) return {0xEE};
  EXPECT_EQ(copied, len);
  return buf;
}

TEST(MessageValues, EveryKindRoundTripsInOrderOfPut) {
  OwnedMessage m(0x10012);
  uint32_t nameID = 0;
  ASSERT_EQ(TARN_Msg_GetNameID(m.h, &nameID), tarnref::kOk);
  EXPECT_EQ(nameID, 0x10012u);

  // The lists take in both ends of the range and values with the top bit set, where a mix-up of
  // signed and unsigned would show.
  const std::vector<int32_t> ints = {INT32_MIN, -1, 0, 0x5002d000, INT32_MAX};
  const std::vector<uint32_t> uints = {0, 1, 0xe0ff000du, UINT32_MAX};
  // The length is given explicitly because a plain literal would stop at the inner zero. The wide
  // path below does the same with 9 units: seven visible ones, the zero and the x.
  const std::vector<std::string> narrow = {"", "abc", std::string("a\0b", 3)};
  const std::vector<std::u16string> wide = {u"", u"Plugin Realtime Cache", std::u16string(u"C:\\t\u00e4rn\0x", 9),
                                            u"\U0001F600"};
  // An empty block, one with a zero byte in it, and one of 4096 bytes, which is well beyond any
  // short text here.
  const std::vector<std::vector<unsigned char>> blocks = {{}, {0, 1, 2, 0xff}, std::vector<unsigned char>(4096, 0x5a)};

  for (const int32_t v : ints) ASSERT_EQ(TARN_Msg_PutInt32(m.h, 1, v), tarnref::kOk);
  for (const uint32_t v : uints) ASSERT_EQ(TARN_Msg_PutUInt32(m.h, 2, v), tarnref::kOk);
  for (const auto& v : narrow)
    ASSERT_EQ(TARN_Msg_PutString(m.h, 3, v.data(), static_cast<uint32_t>(v.size())), tarnref::kOk);
  for (const auto& v : wide)
    ASSERT_EQ(TARN_Msg_PutWString(m.h, 4, v.data(), static_cast<uint32_t>(v.size())), tarnref::kOk);
  for (const auto& v : blocks)
    ASSERT_EQ(TARN_Msg_PutBinary(m.h, 5, v.data(), static_cast<uint32_t>(v.size())), tarnref::kOk);

  // Indexed by field - 1, as the kinds were put under the fields 1 to 5 in this order.
  const std::array<size_t, 5> sizes = {ints.size(), uints.size(), narrow.size(), wide.size(), blocks.size()};
  for (uint32_t field = 1; field <= 5; ++field) {
    uint32_t count = 99;
    ASSERT_EQ(TARN_Msg_GetSizeOf(m.h, field, &count), tarnref::kOk);
    EXPECT_EQ(count, sizes[field - 1]) << "field " << field;
  }
  for (uint32_t i = 0; i < ints.size(); ++i) {
    // 7 is in neither number list, so a call that reports success without writing the value is
    // caught.
    int32_t v = 7;
    ASSERT_EQ(TARN_Msg_GetInt32At(m.h, 1, i, &v), tarnref::kOk);
    EXPECT_EQ(v, ints[i]);
  }
  for (uint32_t i = 0; i < uints.size(); ++i) {
    uint32_t v = 7;
    ASSERT_EQ(TARN_Msg_GetUInt32At(m.h, 2, i, &v), tarnref::kOk);
    EXPECT_EQ(v, uints[i]);
  }
  for (uint32_t i = 0; i < narrow.size(); ++i) EXPECT_EQ(ReadString(m.h, 3, i), narrow[i]);
  for (uint32_t i = 0; i < wide.size(); ++i) EXPECT_EQ(ReadWString(m.h, 4, i), wide[i]);
  for (uint32_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(ReadBinary(m.h, 5, i), blocks[i]);
}

TEST(MessageValues, NullTextOnlyWithZeroLength) {
  OwnedMessage m(1);
  EXPECT_EQ(TARN_Msg_PutString(m.h, 1, nullptr, 0), tarnref::kOk);
  EXPECT_EQ(TARN_Msg_PutWString(m.h, 2, nullptr, 0), tarnref::kOk);
  EXPECT_EQ(TARN_Msg_PutBinary(m.h, 3, nullptr, 0), tarnref::kOk);
  // Just a negative result is required here, not a particular code.
  EXPECT_LT(TARN_Msg_PutString(m.h, 1, nullptr, 3), 0);
  EXPECT_LT(TARN_Msg_PutWString(m.h, 2, nullptr, 3), 0);
  EXPECT_LT(TARN_Msg_PutBinary(m.h, 3, nullptr, 3), 0);
  // The null text with length 0 was stored as a real, empty value and can be read like any other.
  EXPECT_EQ(ReadString(m.h, 1, 0), "");
  EXPECT_EQ(ReadWString(m.h, 2, 0), u"");
  uint32_t count = 0;
  ASSERT_EQ(TARN_Msg_GetSizeOf(m.h, 1, &count), tarnref::kOk);
  EXPECT_EQ(count, 1u);  // the failed puts added nothing
}

// Each reader against a field holding one value of each kind: only the matching
// kind reads, and a failed read leaves the out value as the caller set it.
TEST(MessageValues, ReadingAnotherKindFailsAndLeavesTheOutValue) {
  OwnedMessage m(1);
  const char16_t wide[] = u"w";
  const unsigned char bytes[] = {1};
  // Fields 10 to 14 follow the order of the readers below, so that reader number n matches field
  // 10 + n.
  ASSERT_EQ(TARN_Msg_PutInt32(m.h, 10, -5), tarnref::kOk);
  // 5 would fit an int32 as well, yet the signed reader must refuse it: the kind decides, not the
  // value.
  ASSERT_EQ(TARN_Msg_PutUInt32(m.h, 11, 5), tarnref::kOk);
  ASSERT_EQ(TARN_Msg_PutString(m.h, 12, "n", 1), tarnref::kOk);
  ASSERT_EQ(TARN_Msg_PutWString(m.h, 13, wide, 1), tarnref::kOk);
  ASSERT_EQ(TARN_Msg_PutBinary(m.h, 14, bytes, 1), tarnref::kOk);

  using Reader = std::function<int32_t(uint32_t field)>;
  const std::vector<std::pair<const char*, Reader>> readers = {
      {"int32",
       [&](uint32_t f) {
         // 77 differs from the stored values, so a write before the failure would be noticed.
         int32_t v = 77;
         const int32_t r = TARN_Msg_GetInt32At(m.h, f, 0, &v);
         if (r != tarnref::kOk) {
           EXPECT_EQ(v, 77);
         }
         return r;
       }},
      {"uint32",
       [&](uint32_t f) {
         uint32_t v = 77;
         const int32_t r = TARN_Msg_GetUInt32At(m.h, f, 0, &v);
         if (r != tarnref::kOk) {
           EXPECT_EQ(v, 77u);
         }
         return r;
       }},
      {"string",
       [&](uint32_t f) {
         // The marker differs from the stored "n", so a copy made before the kind check would
         // overwrite it visibly. The wide and binary readers do the same with their own markers.
         char buf[4] = {'d', 0};
         uint32_t len = 77;
         const int32_t r = TARN_Msg_GetStringAt(m.h, f, 0, buf, 4, &len);
         if (r != tarnref::kOk) {
           EXPECT_EQ(buf[0], 'd');
         }
         return r;
       }},
      {"wstring",
       [&](uint32_t f) {
         char16_t buf[4] = {u'd', 0};
         uint32_t len = 77;
         const int32_t r = TARN_Msg_GetWStringAt(m.h, f, 0, buf, 4, &len);
         if (r != tarnref::kOk) {
           EXPECT_EQ(buf[0], u'd');
         }
         return r;
       }},
      {"binary",
       [&](uint32_t f) {
         unsigned char buf[4] = {0xdd};
         uint32_t len = 77;
         const int32_t r = TARN_Msg_GetBinaryAt(m.h, f, 0, buf, 4, &len);
         if (r != tarnref::kOk) {
           EXPECT_EQ(buf[0], 0xdd);
         }
         return r;
       }},
  };
  // Five readers against five fields: the 5 pairs with equal numbers succeed and the other 20 must
  // report the wrong kind. The field 99 does not exist, which is a different error.
  for (size_t reader = 0; reader < readers.size(); ++reader) {
    for (uint32_t kind = 0; kind < readers.size(); ++kind) {
      const int32_t result = readers[reader].second(10 + kind);
      if (reader == kind)
        EXPECT_EQ(result, tarnref::kOk) << readers[reader].first;
      else
        EXPECT_EQ(result, tarnref::kErrWrongKind) << readers[reader].first << " on kind " << kind;
    }
    EXPECT_EQ(readers[reader].second(99), tarnref::kErrNoSuchField) << readers[reader].first;
  }
}

TEST(MessageValues, IndexPastTheEndFails) {
  OwnedMessage m(1);
  ASSERT_EQ(TARN_Msg_PutInt32(m.h, kField, 1), tarnref::kOk);
  ASSERT_EQ(TARN_Msg_PutInt32(m.h, kField, 2), tarnref::kOk);
  int32_t v = -9;
  EXPECT_EQ(TARN_Msg_GetInt32At(m.h, kField, 1, &v), tarnref::kOk);
  EXPECT_EQ(v, 2);
  v = -9;
  EXPECT_EQ(TARN_Msg_GetInt32At(m.h, kField, 2, &v), tarnref::kErrNoSuchIndex);
  // The largest index catches a bounds check that adds one to it, since UINT32_MAX + 1 wraps to 0
  // and would pass as small.
  EXPECT_EQ(TARN_Msg_GetInt32At(m.h, kField, UINT32_MAX, &v), tarnref::kErrNoSuchIndex);
  EXPECT_EQ(v, -9);
  uint32_t count = 5;
  EXPECT_EQ(TARN_Msg_GetSizeOf(m.h, 0x1234, &count), tarnref::kOk);
  EXPECT_EQ(count, 0u);  // nothing under that ID is a count, not a failure
}

// The buffer protocol, for both text kinds and for blocks (which have no terminator).
TEST(MessageValues, BlockReadsHonourTheBufferSize) {
  OwnedMessage m(1);
  const std::u16string wide = u"Util COMMON";
  ASSERT_EQ(TARN_Msg_PutString(m.h, 1, "hello", 5), tarnref::kOk);
  ASSERT_EQ(TARN_Msg_PutWString(m.h, 2, wide.data(), static_cast<uint32_t>(wide.size())), tarnref::kOk);
  ASSERT_EQ(TARN_Msg_PutBinary(m.h, 3, "\x01\x02\x03", 3), tarnref::kOk);

  // What a read needs is length + terminator, counted in chars, UTF-16 units or bytes depending on
  // the kind.
  struct Case {
    uint32_t field;
    uint32_t length;      // of the stored value
    uint32_t terminator;  // 1 for texts
  };
  for (const Case& c : {Case{1, 5, 1}, Case{2, static_cast<uint32_t>(wide.size()), 1}, Case{3, 3, 0}}) {
    SCOPED_TRACE(c.field);
    // Makes the three kinds callable in one way, so the same checks run for all of them. A null
    // len is passed through on purpose.
    auto read = [&](bool withBuffer, uint32_t size, uint32_t* len) -> int32_t {
      // The 64 units are 128 bytes and the largest size passed below is 40, so there is room
      // whether the size counts bytes or units. Using char16_t also gives the storage the
      // alignment that the wide read needs.
      std::vector<char16_t> storage(64, u'#');
      void* buf = withBuffer ? storage.data() : nullptr;
      switch (c.field) {
        case 1:
          return TARN_Msg_GetStringAt(m.h, 1, 0, static_cast<char*>(buf), size, len);
        case 2:
          return TARN_Msg_GetWStringAt(m.h, 2, 0, static_cast<char16_t*>(buf), size, len);
        default:
          return TARN_Msg_GetBinaryAt(m.h, 3, 0, buf, size, len);
      }
    };
    uint32_t len = 0;
    EXPECT_EQ(read(false, 0, &len), tarnref::kOk);
    EXPECT_EQ(len, c.length);
    EXPECT_EQ(read(false, 0, nullptr), tarnref::kErrBadArgument);  // nothing to answer into
    // A null buffer is a question about the length only when the size is 0 too; with a size of 8
    // it contradicts itself.
    EXPECT_EQ(read(false, 8, &len), tarnref::kErrBadArgument);
    // Reset, so that the length checked after the failure must have been written by that call.
    len = 0;
    // One short of what is needed: 5 for "hello", 11 for the wide text and 2 for the block. A text
    // that fits without its terminator is still refused and not cut off.
    EXPECT_EQ(read(true, c.length + c.terminator - 1, &len), tarnref::kErrBufferTooSmall);
    EXPECT_EQ(len, c.length);  // the caller learns what it needs
    // A real buffer with size 0 is a buffer that is too small, not a question about the length.
    EXPECT_EQ(read(true, 0, &len), tarnref::kErrBufferTooSmall);
    // The exact size has to be enough: 6, 12 and 3.
    EXPECT_EQ(read(true, c.length + c.terminator, &len), tarnref::kOk);
    EXPECT_EQ(read(true, 40, &len), tarnref::kOk);
  }

  char narrow[8];
  std::fill(std::begin(narrow), std::end(narrow), '#');
  uint32_t len = 0;
  // Size 6 covers the five letters and the zero at index 5, so index 6 is the first char that must
  // keep its '#'.
  ASSERT_EQ(TARN_Msg_GetStringAt(m.h, 1, 0, narrow, 6, &len), tarnref::kOk);
  EXPECT_STREQ(narrow, "hello");
  EXPECT_EQ(narrow[6], '#');  // nothing written past the terminator
  char16_t wideBuf[16];
  ASSERT_EQ(TARN_Msg_GetWStringAt(m.h, 2, 0, wideBuf, 16, &len), tarnref::kOk);
  // No length is passed here, so the comparison holds only if the terminator stands right after
  // the text.
  EXPECT_EQ(std::u16string(wideBuf), wide);
}

TEST(MessageValues, ItemsAreSelectedByTheirOwnNameID) {
  OwnedMessage container(0x10012);
  // Two items named 7 with one named 8 between them. The index counts only items of the requested
  // name, so name 7 with index 1 gives 300 and not 200.
  for (const auto& [name, value] : std::vector<std::pair<uint32_t, int32_t>>{{7, 100}, {8, 200}, {7, 300}}) {
    // This handle lasts for one pass; afterwards the container's reference keeps the item.
    OwnedMessage item(name);
    ASSERT_EQ(TARN_Msg_PutInt32(item.h, 1, value), tarnref::kOk);
    ASSERT_EQ(TARN_Msg_PutData(container.h, item.h), tarnref::kOk);
  }
  ASSERT_EQ(TARN_Msg_PutInt32(container.h, 8, -1), tarnref::kOk);  // a field with an item's ID

  struct Case {
    uint32_t name;
    uint32_t index;
    int32_t result;
    int32_t value;
  };
  // The lookup of name 8 still finds the item with 200, although the container also has a plain
  // field 8. The value of the failing rows is not compared.
  const Case cases[] = {{7, 0, tarnref::kOk, 100},
                        {7, 1, tarnref::kOk, 300},
                        {8, 0, tarnref::kOk, 200},
                        {7, 2, tarnref::kErrNoSuchIndex, 0},
                        {9, 0, tarnref::kErrNoSuchField, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "/" << c.index);
    OwnedMessage out;
    ASSERT_EQ(TARN_Msg_GetDataAt(container.h, c.name, c.index, &out.h), c.result);
    if (c.result != tarnref::kOk) {
      // A failed fetch leaves the empty out handle empty, so there is nothing to release.
      EXPECT_TRUE(hosttest::IsZero(out.h));
      continue;
    }
    uint32_t nameID = 0;
    ASSERT_EQ(TARN_Msg_GetNameID(out.h, &nameID), tarnref::kOk);
    EXPECT_EQ(nameID, c.name);
    int32_t value = 0;
    ASSERT_EQ(TARN_Msg_GetInt32At(out.h, 1, 0, &value), tarnref::kOk);
    EXPECT_EQ(value, c.value);
  }

  uint32_t count = 0;
  ASSERT_EQ(TARN_Msg_GetSizeOf(container.h, 7, &count), tarnref::kOk);
  // For a name that belongs to items alone, the size is the number of items under it.
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(TARN_Msg_GetSizeOf(container.h, 8, &count), tarnref::kOk);
  EXPECT_EQ(count, 1u);  // the field wins over the item of the same ID
  ASSERT_EQ(TARN_Msg_GetSizeOf(container.h, 1, &count), tarnref::kOk);
  EXPECT_EQ(count, 0u);  // the items' fields are not the container's
}

TEST(MessageValues, AnItemIsTheSameMessageNotACopy) {
  OwnedMessage container(1);
  OwnedMessage item(2);
  ASSERT_EQ(TARN_Msg_PutData(container.h, item.h), tarnref::kOk);
  // The put stored a reference to the message, so a change made through the old handle is visible
  // through the container. A caller that wants a snapshot must not go on writing to the item.
  ASSERT_EQ(TARN_Msg_PutInt32(item.h, 5, 55), tarnref::kOk);  // after it was put
  OwnedMessage fetched;
  ASSERT_EQ(TARN_Msg_GetDataAt(container.h, 2, 0, &fetched.h), tarnref::kOk);
  int32_t value = 0;
  ASSERT_EQ(TARN_Msg_GetInt32At(fetched.h, 5, 0, &value), tarnref::kOk);
  EXPECT_EQ(value, 55);
}

}  // namespace
