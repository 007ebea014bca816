// One round trip with the reference host's configuration service: the request the
// service reads, the reply the helper reads back, and every way the service can fail.
#include "common/config/config_helper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/result_codes.h"
#include "rtscache/rtscache_ids.h"
#include "support/config_test_messages.h"
#include "tarnref/config_service.h"
#include "tarnref/organizer.h"
#include "tarnref/results.h"

namespace configtest {
namespace {

// Runs the configuration helper against a configuration service registered with a test organizer.
// Most tests prepare settings or faults on the service, call ReadThree, and compare the returned
// outcome with the values and statuses expected. ReadThree binds three destinations, executes one
// batch and hands back whatever was written to them. Two results must be kept apart: the one from
// Execute tells whether the exchange worked, and the status of each binding tells whether that one
// setting could be read. The last tests call the service directly, without the helper.
constexpr int32_t kUnread = rts::kErrNotInitialized;
constexpr PluginInterfaceID kServiceID{5, 51};

class ConfigHelperTest : public HandleLeakCheck {
 protected:
  // The override replaces the base's SetUp, so it has to be called here by hand. The service is
  // added afresh for each test, which keeps settings and recorded requests from carrying over.
  void SetUp() override {
    HandleLeakCheck::SetUp();
    service = tarnref::AddConfigService(organizer);
  }

  // Reads a bool (ID 1), a number (ID 2) and a text (ID 3) with the given organizer.
  struct Outcome {
    int32_t result;
    int32_t status[3];
    bool flag;
    uint32_t number;
    std::u16string text;
  };
  Outcome ReadThree(SPluginInterfaceOrganizer* table) {
    // Each start value differs from what the tests expect of a successful read, so an untouched
    // destination can be recognised: true, 9 and "default" for the values, kUnread for the
    // statuses.
    Outcome o{0, {kUnread, kUnread, kUnread}, true, 9, u"default"};
    CConfigBatchCommands batch;
    CConfigHelper helper(table, &batch);
    // AddRead keeps the addresses of o's members, and Execute writes through them. Both o and the
    // batch must therefore outlive the call to Execute.
    EXPECT_EQ(helper.AddRead(1, &o.flag, &o.status[0]), rts::kOk);
    EXPECT_EQ(helper.AddRead(2, &o.number, &o.status[1]), rts::kOk);
    EXPECT_EQ(helper.AddRead(3, &o.text, &o.status[2]), rts::kOk);
    o.result = helper.Execute();
    return o;
  }

  tarnref::Organizer organizer;
  std::shared_ptr<tarnref::ConfigService> service;
};

TEST_F(ConfigHelperTest, BindingsRecordWhereEachValueGoes) {
  bool flag = false;
  uint32_t number = 0;
  std::u16string text;
  int32_t status[3] = {kUnread, kUnread, kUnread};
  CConfigBatchCommands batch;
  CConfigHelper helper(organizer.Table(), &batch);
  helper.AddRead(RTS_CFG_FILE_COPY_CACHE_ENABLE, &flag, &status[0]);
  helper.AddRead(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, &number, &status[1]);
  helper.AddRead(RTS_CFG_VIRUS_SCAN_THRESHOLDS, &text, &status[2]);
  // The bindings are complete before any Execute: AddRead alone records the ID, the destination
  // and where the status goes.
  const std::vector<ConfigBinding>& bindings = helper.Bindings();
  ASSERT_EQ(bindings.size(), 3u);
  const uint32_t ids[] = {RTS_CFG_FILE_COPY_CACHE_ENABLE, RTS_CFG_WRITE_EXCEPTION_TIME_COUNT,
                          RTS_CFG_VIRUS_SCAN_THRESHOLDS};
  // The value type follows from the destination pointer: bool* gives 2, uint32_t* gives 9 and
  // u16string* gives 11.
  const uint32_t codes[] = {2, 9, 11};
  const void* destinations[] = {&flag, &number, &text};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bindings[i].uiConfigID, ids[i]);
    EXPECT_EQ(bindings[i].uiKind, 4u);
    EXPECT_EQ(bindings[i].uiValueType, codes[i]);
    EXPECT_EQ(bindings[i].piStatus, &status[i]);
    EXPECT_EQ(bindings[i].uiCount, 1u);
    EXPECT_EQ(bindings[i].pReserved, nullptr);
    EXPECT_EQ(bindings[i].pDestination, destinations[i]);
  }
}

TEST_F(ConfigHelperTest, ReadsEverySettingItsOwnWay) {
  service->SetValue(1, false);
  service->SetValue(2, std::u16string(u"300"));  // kept as text, read as a number
  service->SetValue(3, std::u16string(2000, u't'));
  service->SetValue(4, uint32_t{1});  // not asked for
  const Outcome o = ReadThree(organizer.Table());
  EXPECT_EQ(o.result, rts::kOk);
  for (int32_t s : o.status) EXPECT_EQ(s, rts::kOk);
  EXPECT_FALSE(o.flag);
  EXPECT_EQ(o.number, 300u);
  EXPECT_EQ(o.text, std::u16string(2000, u't'));

  // All three reads travel in a single request. Setting 4 exists at the service but was not bound,
  // so its ID must not appear among the requested ones.
  const std::vector<tarnref::ConfigRequest> requests = service->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].funcId, 8209u);
  EXPECT_EQ(requests[0].batchType, 2u);
  EXPECT_EQ(requests[0].configIds, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(requests[0].commandTypes, (std::vector<int32_t>{4, 4, 4}));
  // The helper takes the service handle once and gives it back once. A missing release would leave
  // the two counts unequal.
  const tarnref::ServiceStats stats = organizer.Stats(kServiceID);
  EXPECT_EQ(stats.handedOut, 1u);
  EXPECT_EQ(stats.releases, 1u);
}

TEST_F(ConfigHelperTest, StatusOfEachSetting) {
  service->SetValue(1, true);
  // This setting carries both a value, 5, and a negative result. The result wins: it becomes the
  // status, and number keeps its 9.
  service->SetSetting(2, tarnref::ConfigSetting{uint32_t{5}, static_cast<int32_t>(0xe0aa0003u)});
  // 3 is missing.
  Outcome o = ReadThree(organizer.Table());
  // Execute succeeds although two of the three settings could not be read. Callers have to look at
  // the statuses to learn that.
  EXPECT_EQ(o.result, rts::kOk);
  EXPECT_EQ(o.status[0], rts::kOk);
  EXPECT_EQ(o.status[1], static_cast<int32_t>(0xe0aa0003u)) << "the service's refusal of this setting";
  EXPECT_EQ(o.status[2], rts::kErrBadArgument) << "not in the reply";
  EXPECT_EQ(o.number, 9u);
  EXPECT_EQ(o.text, u"default");

  // Values that do not convert into the destination's type.
  service->SetValue(1, std::u16string(u"yes"));
  service->SetValue(2, int32_t{-1});
  service->SetValue(3, uint32_t{12});
  o = ReadThree(organizer.Table());
  EXPECT_EQ(o.status[0], rts::kErrBadArgument);
  EXPECT_EQ(o.status[1], rts::kErrBadArgument);
  EXPECT_EQ(o.status[2], rts::kOk);
  EXPECT_EQ(o.text, u"12");
}

// Commands the service writes wrongly on purpose.
TEST_F(ConfigHelperTest, MalformedReplies) {
  // Each setting breaks one part of its command: the first lacks its result, the second its value,
  // and the third has the type code 12, which is outside 1 to 11.
  tarnref::ConfigSetting noResult{true};
  noResult.omitResult = true;
  tarnref::ConfigSetting noValue{uint32_t{5}};
  noValue.omitValue = true;
  tarnref::ConfigSetting code12{std::u16string(u"x")};
  code12.typeCode = 12;
  service->SetSetting(1, noResult);
  service->SetSetting(2, noValue);
  service->SetSetting(3, code12);
  Outcome o = ReadThree(organizer.Table());
  EXPECT_EQ(o.result, rts::kOk);
  EXPECT_EQ(o.status[0], rts::kErrNotInitialized) << "a command without result reads as not loaded";
  EXPECT_EQ(o.status[1], rts::kErrBadArgument);
  EXPECT_EQ(o.status[2], rts::kErrBadArgument);

  // A type code that does not match the stored form: the value reads as what the
  // message gives for that type, here no 32-bit field at all.
  tarnref::ConfigSetting textAsNumber{std::u16string(u"77")};
  // Code 9 makes the helper look for a uint32 field, but the message holds a wide text. The absent
  // number reads as 0 with a status of success, so 77 is not parsed out of the text.
  textAsNumber.typeCode = 9;
  service->SetSetting(2, textAsNumber);
  o = ReadThree(organizer.Table());
  EXPECT_EQ(o.status[1], rts::kOk);
  EXPECT_EQ(o.number, 0u);
}

TEST_F(ConfigHelperTest, ServiceMissingOrRefusing) {
  service->SetValue(1, false);
  // Without an organizer table the reads can still be bound; it is Execute that fails, before any
  // status is written.
  Outcome o = ReadThree(nullptr);
  EXPECT_EQ(o.result, rts::kErrUnavailable);
  for (int32_t s : o.status) EXPECT_EQ(s, kUnread);

  organizer.SetPresent(kServiceID, false);
  o = ReadThree(organizer.Table());
  EXPECT_EQ(o.result, rts::kErrUnavailable);
  for (int32_t s : o.status) EXPECT_EQ(s, kUnread);
  EXPECT_TRUE(o.flag);
  // The count is 1 and not 2, because the first call above had no organizer table and so could not
  // release anything through it.
  EXPECT_EQ(organizer.NullReleases(), 1u) << "the missing handle is released too";

  organizer.SetPresent(kServiceID, true);
  organizer.SetRefusal(kServiceID, -40);
  o = ReadThree(organizer.Table());
  // The service's own refusal code comes back unchanged, and neither statuses nor destinations are
  // written.
  EXPECT_EQ(o.result, -40);
  for (int32_t s : o.status) EXPECT_EQ(s, kUnread);
  EXPECT_TRUE(o.flag);
  // The handle must be given back on the refusal path too, not only after a successful call.
  EXPECT_EQ(organizer.Stats(kServiceID).releases, organizer.Stats(kServiceID).handedOut);
}

// The service's own checks of what it is sent.
TEST_F(ConfigHelperTest, ServiceRefusesWhatIsNoBatch) {
  // Has a table pointer in front of the message handle, in the shape the service expects of its
  // arguments. Unlike TARN_DataHandleWrapper it has no destructor, so its handles must be
  // destroyed by hand.
  struct Wrapper {
    void* table = nullptr;
    TARN_DataHandle handle{};
  };
  Wrapper reply;
  Wrapper notBatch;
  TARN_Msg_CreateDataHandle(0x1234, &notBatch.handle);
  EXPECT_EQ(service->Call(8209, nullptr, &reply), tarnref::kErrBadRequest);
  EXPECT_EQ(service->Call(8209, &notBatch, &reply), tarnref::kErrBadRequest);
  TARN_DataHandleWrapper batchMessage(0);
  {
    CConfigBatchCommands batch;
    ASSERT_EQ(batch.WriteToMessage(batchMessage), rts::kOk);
  }
  EXPECT_EQ(service->Call(8209, &batchMessage, nullptr), tarnref::kErrBadRequest);
  EXPECT_EQ(service->Call(8210, &batchMessage, &reply), tarnref::kErrUnknownFunction);
  // Four refused calls have gone by, and none of them may have put a message into the reply.
  EXPECT_TRUE(hosttest::IsZero(reply.handle));
  EXPECT_EQ(service->Call(8209, &batchMessage, &reply), tarnref::kOk);
  EXPECT_EQ(NameID(reply.handle), 0x70001u);
  // Refused calls are recorded as well: four refusals and one success make five requests.
  EXPECT_EQ(service->Requests().size(), 5u);
  // The successful call created the reply message, and the caller owns it. Without these two calls
  // both messages would stay alive after the test.
  TARN_Msg_DestroyDataHandle(&reply.handle);
  TARN_Msg_DestroyDataHandle(&notBatch.handle);
}

// The change event's message is a batch of the same form.
TEST_F(ConfigHelperTest, BuildBatchHoldsTheNamedSettingsInOrder) {
  service->SetValue(RTS_CFG_CACHE_SERIALIZE_ENABLE, false);
  service->SetValue(RTS_CFG_FILE_COPY_CACHE_ENABLE, true);
  service->SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, uint32_t{999});
  TARN_DataHandleWrapper message;
  // 12345 has no setting at the service and is left out without an error, so three IDs give two
  // items. The items do not follow the order of this list: the serialize setting is named second
  // but comes first.
  ASSERT_EQ(service->BuildBatch({RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, RTS_CFG_CACHE_SERIALIZE_ENABLE, 12345},
                                &message.Handle()),
            tarnref::kOk);
  EXPECT_EQ(NameID(message.Handle()), 0x70001u);
  EXPECT_EQ(UInt32(message.Handle(), 0x70003), 2u);
  ASSERT_EQ(Count(message.Handle(), 0x70002), 2u);
  CConfigBatchCommands batch(message);
  bool flag = true;
  uint32_t number = 0;
  EXPECT_EQ(batch.GetValue(RTS_CFG_CACHE_SERIALIZE_ENABLE, &flag), rts::kOk);
  EXPECT_FALSE(flag);
  EXPECT_EQ(batch.GetValue(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, &number), rts::kOk);
  EXPECT_EQ(number, 999u);
  EXPECT_EQ(batch.GetValue(RTS_CFG_FILE_COPY_CACHE_ENABLE, &flag), rts::kErrBadArgument) << "not named";
  Item first(message.Handle(), 0x70002, 0);
  EXPECT_EQ(UInt32(first.h, 0x70004), RTS_CFG_CACHE_SERIALIZE_ENABLE);
  EXPECT_EQ(Int32(first.h, 0x70006), 4);
}

}  // namespace
}  // namespace configtest
