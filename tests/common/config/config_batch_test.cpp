// The message wrapper's text reads, configuration commands and batches: the message
// layouts field by field, and batches built back from messages, malformed ones too.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "common/config/config_batch_commands.h"
#include "common/result_codes.h"
#include "rtscache/rtscache_ids.h"
#include "support/config_test_messages.h"
#include "tarnref/results.h"

namespace configtest {
namespace {

// Drives text reads, single commands and whole batches against messages that the tests build field
// by field. A batch message has name ID 0x70001 and holds a type field 0x70003, a header item
// 0x20515 and one item 0x70002 per command. Each command item carries its type, config ID, result
// and value type code, with the value in a nested item 0x70005. The tests go both ways: they write
// a batch out and inspect its fields, or put fields by hand and let a command or batch read them.
// The fixtures derive from HandleLeakCheck, so each test runs with that base's set-up.
constexpr int32_t kOk = rts::kOk;
constexpr int32_t kBad = rts::kErrBadArgument;
constexpr int32_t kNotLoaded = rts::kErrNotInitialized;

class ConfigWrapperTest : public HandleLeakCheck {};
class ConfigCommandTest : public HandleLeakCheck {};
class ConfigBatchTest : public HandleLeakCheck {};

// Texts on both sides of the stack buffer's size, and one with a NUL inside.
TEST_F(ConfigWrapperTest, TextReads) {
  // 1023, 1024 and 1025 sit just below, at and just above 1024, where a text with its terminator
  // stops fitting a buffer of that many units. 1 and 2000 lie far from that edge on either side.
  for (size_t length : {1u, 1023u, 1024u, 1025u, 2000u}) {
    TARN_DataHandleWrapper message(1);
    const std::string narrow(length, 'n');
    std::u16string wide(length, u'w');
    // The last unit differs from the rest, so a read that loses or repeats the end of the text
    // cannot compare equal by accident.
    wide.back() = u'z';
    TARN_Msg_PutString(message.Handle(), 10, narrow.data(), static_cast<uint32_t>(length));
    TARN_Msg_PutWString(message.Handle(), 11, wide.data(), static_cast<uint32_t>(length));
    // The outputs start with old text, so a read that appends, or that leaves them alone, fails
    // the comparison below.
    std::string narrowOut = "old";
    std::u16string wideOut = u"old";
    EXPECT_EQ(message.GetString(10, narrowOut), tarnref::kOk) << length;
    EXPECT_EQ(message.GetWString(11, wideOut), tarnref::kOk) << length;
    EXPECT_EQ(narrowOut, narrow);
    EXPECT_EQ(wideOut, wide);
  }
  TARN_DataHandleWrapper message(1);
  // The length 5 is passed explicitly, so the units behind the NUL go into the message too. The
  // read still stops at the NUL and gives the two units "ab".
  TARN_Msg_PutWString(message.Handle(), 11, u"ab\0cd", 5);
  TARN_Msg_PutWString(message.Handle(), 12, u"", 0);
  TARN_Msg_PutInt32(message.Handle(), 13, 5);
  std::u16string out = u"old";
  EXPECT_EQ(message.GetWString(11, out), tarnref::kOk);
  EXPECT_EQ(out, u"ab") << "up to the first NUL";
  out = u"old";
  EXPECT_EQ(message.GetWString(12, out), tarnref::kOk);
  EXPECT_EQ(out, u"");
  // The output is refilled before each read, because a failed read must clear it as well: the
  // missing field 99 and the int32 field 13 both end with an empty string and differ only in their
  // result code.
  out = u"old";
  EXPECT_EQ(message.GetWString(99, out), tarnref::kErrNoSuchField) << "the length query's result";
  EXPECT_EQ(out, u"");
  out = u"old";
  EXPECT_EQ(message.GetWString(13, out), tarnref::kErrWrongKind);
  EXPECT_EQ(out, u"");
  // A default-constructed wrapper holds no message. Only the sign of the result is pinned here,
  // not the exact code, but the output must be cleared as in the other failures.
  TARN_DataHandleWrapper none;
  std::string narrowOut = "old";
  EXPECT_LT(none.GetString(1, narrowOut), 0);
  EXPECT_EQ(narrowOut, "");
}

TEST_F(ConfigCommandTest, ReadsAndWritesThroughItsValue) {
  // A command built from type, ID and result has no value object yet, which shows as value type 0
  // and makes reads fail with kBad.
  CConfigCommand command(4, RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, kOk);
  EXPECT_EQ(command.GetValueType(), 0u);
  uint32_t out = 5;
  EXPECT_EQ(command.GetValue(&out), kBad) << "no value yet";
  const uint32_t in = 300;
  // The first SetValue picks the value's type from its argument: a uint32_t gives type code 9.
  // Later calls keep that type and convert into it.
  ASSERT_EQ(command.SetValue(&in), kOk);
  EXPECT_EQ(command.GetValueType(), 9u) << "created with the argument's type code";
  EXPECT_EQ(command.GetValue(&out), kOk);
  EXPECT_EQ(out, 300u);
  // 300 is above 255, so the read into a uint8_t is refused, while the same value still reads as
  // the text "300".
  uint8_t small = 1;
  EXPECT_EQ(command.GetValue(&small), kBad);
  std::u16string text;
  EXPECT_EQ(command.GetValue(&text), kOk);
  EXPECT_EQ(text, u"300");
  // A text argument would have created a value of type 11 on a fresh command. Here the value of
  // type 9 already exists, so "12" is parsed into the number 12 and the type code stays 9.
  const std::u16string newText = u"12";
  EXPECT_EQ(command.SetValue(&newText), kOk) << "the existing value converts";
  EXPECT_EQ(command.GetValueType(), 9u);
  EXPECT_EQ(command.GetValue(&out), kOk);
  EXPECT_EQ(out, 12u);
  // The casts give the null pointers a type, which the compiler needs to choose the uint32_t form
  // of the call.
  EXPECT_EQ(command.GetValue(static_cast<uint32_t*>(nullptr)), kBad);
  EXPECT_EQ(command.SetValue(static_cast<const uint32_t*>(nullptr)), kBad);

  // 0xe0aa0001 is negative as an int32_t. Once such a result is set, GetValue returns it in place
  // of the value, so this step has to follow the reads above that expect kOk.
  const int32_t refused = static_cast<int32_t>(0xe0aa0001u);
  EXPECT_EQ(command.SetResult(&refused), kOk);
  EXPECT_EQ(command.GetResult(), refused);
  EXPECT_EQ(command.GetValue(&out), refused) << "a refused command answers its result";
  EXPECT_EQ(command.SetResult(nullptr), kBad);
}

TEST_F(ConfigCommandTest, WriteToMessageLayout) {
  CConfigCommand command(4, RTS_CFG_VIRUS_SCAN_THRESHOLDS, kOk);
  // The write must fail before it puts its first field. Both the type field and the ID field are
  // counted, so a half-written item would show.
  TARN_DataHandleWrapper empty(0x70002);
  EXPECT_EQ(command.WriteToMessage(empty), kBad);
  EXPECT_EQ(Count(empty.Handle(), 0x70006), 0u) << "nothing written without a value";
  EXPECT_EQ(Count(empty.Handle(), 0x70004), 0u);

  const std::u16string text = u"5, 0";
  ASSERT_EQ(command.SetValue(&text), kOk);
  TARN_DataHandleWrapper item(0x70002);
  ASSERT_EQ(command.WriteToMessage(item), kOk);
  const TARN_DataHandle h = item.Handle();
  EXPECT_EQ(Int32(h, 0x70006), 4);
  EXPECT_EQ(UInt32(h, 0x70004), RTS_CFG_VIRUS_SCAN_THRESHOLDS);
  EXPECT_EQ(Int32(h, 0x70008), kOk);
  EXPECT_EQ(Int32(h, 0x70007), 11);
  // The ID 0x70005 is used on two levels: it names the nested value message, and inside that
  // message it is the field that holds the text.
  Item value(h, 0x70005);
  ASSERT_TRUE(value.Present());
  EXPECT_EQ(NameID(value.h), 0x70005u);
  EXPECT_EQ(WideText(value.h, 0x70005), u"5, 0");
  EXPECT_EQ(UInt32(h, 0x70006), std::nullopt) << "signed fields are put as signed";
}

TEST_F(ConfigCommandTest, FromCommandItem) {
  // The three flags choose which fields are put into the item, and the expect members say what the
  // command must report for them. The value type code and the value itself are put in every case.
  struct Case {
    const char* name;
    bool type, id, result;
    int32_t valueType;
    uint32_t expectType, expectID;
    int32_t expectResult;
    uint32_t expectValueType;
  };
  // Absent type and ID fields read as 0, and an absent result reads as kNotLoaded, not as success.
  // Codes 0 and 12 lie just outside the range 1 to 11, so those commands keep their type, ID and
  // result but get no value.
  const Case cases[] = {
      {"complete", true, true, true, 9, 4, 77, 0x1234, 9},
      {"no fields", false, false, false, 9, 0, 0, kNotLoaded, 9},
      {"no result", true, true, false, 9, 4, 77, kNotLoaded, 9},
      {"type code 12", true, true, true, 12, 4, 77, 0x1234, 0},
      {"type code 0", true, true, true, 0, 4, 77, 0x1234, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TARN_DataHandleWrapper item(0x70002);
    if (c.type) TARN_Msg_PutInt32(item.Handle(), 0x70006, 4);
    if (c.id) TARN_Msg_PutUInt32(item.Handle(), 0x70004, 77);
    if (c.result) TARN_Msg_PutInt32(item.Handle(), 0x70008, 0x1234);
    TARN_Msg_PutInt32(item.Handle(), 0x70007, c.valueType);
    TARN_DataHandleWrapper value(0x70005);
    TARN_Msg_PutUInt32(value.Handle(), 0x70005, 88);
    TARN_Msg_PutData(item.Handle(), value.Handle());
    CConfigCommand command(item);
    EXPECT_EQ(command.GetCommandType(), c.expectType);
    EXPECT_EQ(command.GetConfigID(), c.expectID);
    EXPECT_EQ(command.GetResult(), c.expectResult);
    EXPECT_EQ(command.GetValueType(), c.expectValueType);
    uint32_t out = 1;
    // Without a value the read gives kBad, and a negative result is returned as it is. 0x1234 is
    // positive, so it does not block the read: the "complete" case yields 88. In the failing cases
    // out must keep its 1.
    const int32_t expectRead = c.expectValueType == 0 ? kBad : c.expectResult < 0 ? c.expectResult : kOk;
    EXPECT_EQ(command.GetValue(&out), expectRead);
    EXPECT_EQ(out, expectRead == kOk ? 88u : 1u);
  }
}

// Notes which of the six operations was called and answers 100 plus its number, so a test can tell
// from the result alone which method ran: operation 3 answers 103.
class CRecordingHandler : public IConfigCommandHandler {
 public:
  int32_t HandleType1(IConfigCommand&) override { return Called(1); }
  int32_t HandleType2(IConfigCommand&) override { return Called(2); }
  int32_t HandleType3(IConfigCommand&) override { return Called(3); }
  int32_t HandleType4(IConfigCommand&) override { return Called(4); }
  int32_t HandleType5(IConfigCommand&) override { return Called(5); }
  int32_t HandleType6(IConfigCommand&) override { return Called(6); }
  std::vector<int> calls;

 private:
  int32_t Called(int operation) {
    calls.push_back(operation);
    return 100 + operation;
  }
};

TEST_F(ConfigCommandTest, DispatchByCommandType) {
  const bool flag = true;
  // Types 0 and 7 are the neighbours of the handled range 1 to 6. They must end in kNotLoaded
  // without a call to the handler.
  for (uint32_t type = 0; type <= 7; ++type) {
    CRecordingHandler handler;
    // This command shares the handler with the one below. If it were passed on despite having no
    // value, the list of calls compared at the end of the loop would hold an extra entry.
    CConfigCommand withoutValue(type, 1, kOk);
    EXPECT_EQ(withoutValue.Dispatch(&handler), kBad);
    CConfigCommand command(type, 1, kOk);
    ASSERT_EQ(command.SetValue(&flag), kOk);
    EXPECT_EQ(command.Dispatch(nullptr), kBad);
    const bool handled = type >= 1 && type <= 6;
    // Dispatch returns the handler's answer and also stores it as the command's result. Type 5
    // gives 105 in both places, and an unhandled type gives kNotLoaded in both.
    const int32_t expected = handled ? static_cast<int32_t>(100 + type) : kNotLoaded;
    EXPECT_EQ(command.Dispatch(&handler), expected) << type;
    EXPECT_EQ(command.GetResult(), expected);
    EXPECT_EQ(handler.calls, handled ? std::vector<int>{static_cast<int>(type)} : std::vector<int>{});
  }
}

// The header is a chain of nested items, 0x20515 holding 0x10002 holding 0x10001 holding 0x10003,
// and each level must be present even when its texts are empty and its numbers 0. A failed ASSERT
// here leaves only this helper; the calling test goes on.
void ExpectEmptyHeader(TARN_DataHandle batch) {
  ASSERT_EQ(Count(batch, 0x20515), 1u);
  Item header(batch, 0x20515);
  EXPECT_EQ(Text(header.h, 0x207d3), "");
  Item texts(header.h, 0x10002);
  ASSERT_TRUE(texts.Present());
  EXPECT_EQ(Text(texts.h, 0x2076d), "");
  EXPECT_EQ(Text(texts.h, 0x2076e), "");
  Item wide(texts.h, 0x10001);
  ASSERT_TRUE(wide.Present());
  EXPECT_EQ(UInt32(wide.h, 0x20641), 0u);
  EXPECT_EQ(WideText(wide.h, 0x20640), u"");
  Item numbers(wide.h, 0x10003);
  ASSERT_TRUE(numbers.Present());
  for (uint32_t field : {0x20899u, 0x2089au, 0x2089bu}) EXPECT_EQ(UInt32(numbers.h, field), 0u) << field;
}

TEST_F(ConfigBatchTest, EmptyBatchMessage) {
  CConfigBatchCommands batch;
  ASSERT_TRUE(batch.IsAllocated());
  // The target starts with name ID 0, and writing the batch has to turn it into a 0x70001 message.
  // A batch without commands still writes its type and header, but no item 0x70002.
  TARN_DataHandleWrapper target(0);
  ASSERT_EQ(batch.WriteToMessage(target), kOk);
  const TARN_DataHandle h = target.Handle();
  EXPECT_EQ(NameID(h), 0x70001u);
  EXPECT_EQ(UInt32(h, 0x70003), 2u);
  ExpectEmptyHeader(h);
  EXPECT_EQ(Count(h, 0x70002), 0u);
}

TEST_F(ConfigBatchTest, CommandsInAscendingConfigIDOrder) {
  CConfigBatchCommands batch;
  // The commands are added in another order than the one expected in the message, so the check on
  // ids below shows that the order comes from the config IDs and not from the calls.
  ASSERT_EQ(batch.AddCommand(4, RTS_CFG_CACHE_ENTRY_DEEP, uint32_t{50}), kOk);
  ASSERT_EQ(batch.AddCommand(4, RTS_CFG_FILE_COPY_CACHE_ENABLE, true), kOk);
  ASSERT_EQ(batch.AddCommand(4, RTS_CFG_VIRUS_SCAN_THRESHOLDS, std::u16string(u"5, 0")), kOk);
  // Dropping the duplicate is not reported: the call returns kOk, and only the value read back
  // tells that true was kept over false.
  ASSERT_EQ(batch.AddCommand(4, RTS_CFG_FILE_COPY_CACHE_ENABLE, false), kOk) << "a second command for an ID is dropped";
  TARN_DataHandleWrapper target(0);
  ASSERT_EQ(batch.WriteToMessage(target), kOk);
  const TARN_DataHandle h = target.Handle();
  ASSERT_EQ(Count(h, 0x70002), 3u);
  const uint32_t ids[] = {RTS_CFG_FILE_COPY_CACHE_ENABLE, RTS_CFG_VIRUS_SCAN_THRESHOLDS, RTS_CFG_CACHE_ENTRY_DEEP};
  // The codes follow from the C++ types passed to AddCommand: bool gives 2, u16string gives 11 and
  // uint32_t gives 9.
  const int32_t codes[] = {2, 11, 9};
  for (uint32_t i = 0; i < 3; ++i) {
    Item item(h, 0x70002, i);
    EXPECT_EQ(Int32(item.h, 0x70006), 4);
    EXPECT_EQ(UInt32(item.h, 0x70004), ids[i]);
    EXPECT_EQ(Int32(item.h, 0x70008), kOk);
    EXPECT_EQ(Int32(item.h, 0x70007), codes[i]);
  }
  Item first(h, 0x70002, 0);
  Item firstValue(first.h, 0x70005);
  // A bool is stored as an int32 field, so true reads as 1 here.
  EXPECT_EQ(Int32(firstValue.h, 0x70005), 1) << "the first command's value stays";
  bool flag = false;
  EXPECT_EQ(batch.GetValue(RTS_CFG_FILE_COPY_CACHE_ENABLE, &flag), kOk);
  EXPECT_TRUE(flag);
}

TEST_F(ConfigBatchTest, RoundTripThroughAMessage) {
  CConfigBatchCommands batch;
  // 4000000000 fits a uint32_t but is above the int32_t maximum of 2147483647. It must survive the
  // trip, and reading it as int32_t further down must fail.
  ASSERT_EQ(batch.AddCommand(4, 3, uint32_t{4000000000u}), kOk);
  ASSERT_EQ(batch.AddCommand(4, 1, false), kOk);
  // 2000 units are more than the 1024 that the text read tests treat as the edge, so the value
  // takes the path for long texts.
  ASSERT_EQ(batch.AddCommand(4, 2, std::u16string(2000, u'q')), kOk);
  TARN_DataHandleWrapper message(0);
  ASSERT_EQ(batch.WriteToMessage(message), kOk);
  CConfigBatchCommands rebuilt(message);
  ASSERT_TRUE(rebuilt.IsAllocated());
  // The type 2 comes out of field 0x70003 of the message. The malformed reply in the next test
  // lacks that field and gives 0.
  EXPECT_EQ(rebuilt.Implementation()->m_uiBatchType, 2u);
  EXPECT_EQ(rebuilt.Implementation()->m_commands.size(), 3u);
  uint32_t number = 0;
  EXPECT_EQ(rebuilt.GetValue(3, &number), kOk);
  EXPECT_EQ(number, 4000000000u);
  int32_t signedNumber = 0;
  EXPECT_EQ(rebuilt.GetValue(3, &signedNumber), kBad);
  bool flag = true;
  EXPECT_EQ(rebuilt.GetValue(1, &flag), kOk);
  EXPECT_FALSE(flag);
  std::u16string text;
  EXPECT_EQ(rebuilt.GetValue(2, &text), kOk);
  EXPECT_EQ(text, std::u16string(2000, u'q'));
  EXPECT_EQ(rebuilt.GetValue(4, &flag), kBad) << "no command with that ID";
  EXPECT_EQ(rebuilt.GetValue(0, &flag), kBad);
}

// Replies as a host may send them: partial commands, duplicates, odd counts.
TEST_F(ConfigBatchTest, FromMalformedMessages) {
  TARN_DataHandleWrapper reply(0x70001);
  // Appends one command item to the reply. The value is put as a uint32 field whatever the type
  // code says, and the result field can be left out.
  auto addCommand = [&](uint32_t id, bool withResult, int32_t typeCode, uint32_t value) {
    TARN_DataHandleWrapper item(0x70002);
    TARN_Msg_PutInt32(item.Handle(), 0x70006, 4);
    TARN_Msg_PutUInt32(item.Handle(), 0x70004, id);
    if (withResult) TARN_Msg_PutInt32(item.Handle(), 0x70008, 0);
    TARN_Msg_PutInt32(item.Handle(), 0x70007, typeCode);
    TARN_DataHandleWrapper valueMessage(0x70005);
    TARN_Msg_PutUInt32(valueMessage.Handle(), 0x70005, value);
    TARN_Msg_PutData(item.Handle(), valueMessage.Handle());
    TARN_Msg_PutData(reply.Handle(), item.Handle());
  };
  addCommand(10, false, 9, 1);   // lacks its result
  addCommand(11, true, 9, 100);  // the first of two for 11
  addCommand(11, true, 9, 200);
  addCommand(12, true, 12, 5);  // a type code outside 1 to 11
  CConfigBatchCommands batch(reply);
  ASSERT_TRUE(batch.IsAllocated());
  EXPECT_EQ(batch.Implementation()->m_uiBatchType, 0u) << "no field 0x70003";
  // 7 marks an untouched output. It is set again before command 12 is read, because command 11 has
  // overwritten it with 100.
  uint32_t out = 7;
  EXPECT_EQ(batch.GetValue(10, &out), kNotLoaded);
  EXPECT_EQ(batch.GetValue(11, &out), kOk);
  EXPECT_EQ(out, 100u);
  out = 7;
  EXPECT_EQ(batch.GetValue(12, &out), kBad);
  EXPECT_EQ(out, 7u);

  // Writing it again: the command without a value gives the batch 0xe0ff0007 and an
  // empty item; the others are still written.
  TARN_DataHandleWrapper again(0);
  // The commands are written in the order 10, 11, 12, so the one without a value is the item at
  // index 2. It still takes its place in the message, which keeps the count at 3, but has no
  // fields.
  EXPECT_EQ(batch.WriteToMessage(again), kBad);
  ASSERT_EQ(Count(again.Handle(), 0x70002), 3u);
  Item last(again.Handle(), 0x70002, 2);
  EXPECT_EQ(Count(last.h, 0x70004), 0u);
  Item first(again.Handle(), 0x70002, 0);
  EXPECT_EQ(UInt32(first.h, 0x70004), 10u);
  EXPECT_EQ(UInt32(again.Handle(), 0x70003), 0u);

  // A field where the items should be, a zero handle, a bad handle: empty batches.
  TARN_DataHandleWrapper fieldsOnly(0x70001);
  // These are int32 fields with the ID that command items use. The batch must not take them for
  // nested messages.
  for (int i = 0; i < 3; ++i) TARN_Msg_PutInt32(fieldsOnly.Handle(), 0x70002, i);
  TARN_DataHandleWrapper zero;
  TARN_DataHandleWrapper bogus;
  // This handle is filled in by hand and was not obtained from a create call, so looking it up
  // must fail and leave the batch allocated but without commands.
  bogus.Handle() = TARN_DataHandle{0x544d5347, 0x0000777700000001ull};
  for (const TARN_DataHandleWrapper* message : {&fieldsOnly, &zero, &bogus}) {
    CConfigBatchCommands empty(*message);
    ASSERT_TRUE(empty.IsAllocated());
    EXPECT_TRUE(empty.Implementation()->m_commands.empty());
  }
}

TEST_F(ConfigBatchTest, HeaderFromMessageIsCutToItsCapacity) {
  TARN_DataHandleWrapper batchMessage(0x70001);
  {
    // The header is built from the innermost message outwards, each one put into its parent once
    // its own fields are set. The inner wrappers end with this block, so the batch is later read
    // through batchMessage alone.
    TARN_DataHandleWrapper numbers(0x10003);
    // Only the middle one of the three numbers is put. It must land at index 1, with the absent
    // neighbours reading as 0.
    TARN_Msg_PutUInt32(numbers.Handle(), 0x2089a, 22);
    TARN_DataHandleWrapper wide(0x10001);
    TARN_Msg_PutUInt32(wide.Handle(), 0x20641, 11);
    const std::u16string wideText(200, u'w');
    TARN_Msg_PutWString(wide.Handle(), 0x20640, wideText.data(), 200);
    TARN_Msg_PutData(wide.Handle(), numbers.Handle());
    TARN_DataHandleWrapper texts(0x10002);
    TARN_Msg_PutString(texts.Handle(), 0x2076d, "short", 5);
    TARN_Msg_PutData(texts.Handle(), wide.Handle());
    TARN_DataHandleWrapper header(0x20515);
    const std::string long1(50, 'a');
    TARN_Msg_PutString(header.Handle(), 0x207d3, long1.data(), 50);
    TARN_Msg_PutData(header.Handle(), texts.Handle());
    TARN_Msg_PutData(batchMessage.Handle(), header.Handle());
  }
  CConfigBatchCommands batch(batchMessage);
  const ConfigBatchHeader& header = batch.Implementation()->m_header;
  // The 50 characters are cut to 36 and the 200 wide units to 127, and both still end in a NUL,
  // since the strings here are built from the bare arrays. "short" fits and stays whole.
  EXPECT_EQ(std::string(header.szText1), std::string(36, 'a'));
  EXPECT_EQ(std::string(header.szText2), "short");
  EXPECT_EQ(std::string(header.szText3), "");
  EXPECT_EQ(std::u16string(header.szWideText), std::u16string(127, u'w'));
  EXPECT_EQ(header.uiNumber, 11u);
  EXPECT_EQ(header.uiNumbers[0], 0u);
  EXPECT_EQ(header.uiNumbers[1], 22u);
  EXPECT_EQ(header.uiNumbers[2], 0u);
}

TEST_F(ConfigBatchTest, InsertCommand) {
  // The implementation class is used directly, because AddCommand makes its own command objects
  // and would not let the test compare their identity.
  CConfigBatchCommandsImp imp;
  EXPECT_EQ(imp.m_uiBatchType, 2u);
  EXPECT_EQ(imp.InsertCommand(boost::shared_ptr<IConfigCommand>()), kBad);
  auto first = boost::make_shared<CConfigCommand>(4, 9, kOk);
  auto second = boost::make_shared<CConfigCommand>(4, 9, kOk);
  EXPECT_EQ(imp.InsertCommand(first), kOk);
  EXPECT_EQ(imp.InsertCommand(second), kOk);
  ASSERT_EQ(imp.m_commands.size(), 1u);
  // Both commands have the same type, ID and result, so only the pointers can tell which one was
  // kept. The second insert reports kOk and changes nothing.
  EXPECT_EQ(imp.m_commands.begin()->second.get(), first.get());
}

}  // namespace
}  // namespace configtest
