// Start-up, shutdown, notifications and registration, through the exports only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "rtscache/rtscache.h"
#include "support/log_gate.h"
#include "support/plugin_host.h"
#include "tarn/tarn_msg.h"
#include "tarnref/command_service.h"
#include "tarnref/event_service.h"
#include "tarnref/install.h"
#include "tarnref/log.h"

namespace rtstest {
namespace {

// Drives the plug-in through its exported functions and compares the results with what the test
// host's services recorded. The tests follow one life of the plug-in from the calls before
// start-up, through registration and notifications, to shutdown, use of a released pointer and a
// restart. The host counts registrations and service handles, and the log capture shows failures
// that the exports do not return. The last two tests run requests on other threads while the host
// stops, to show that shutdown waits for them or turns them away.
constexpr PluginInterfaceID kEventService{3, 31};
constexpr PluginInterfaceID kCommandService{2, 21};
// A set, because the tests care which events are registered and not in what order.
const std::set<uint32_t> kEvents{RTS_EVENT_PURGE, RTS_EVENT_CRC_DIFFERENCE, RTS_EVENT_PATTERN_UPDATE,
                                 RTS_EVENT_CONFIG_CHANGE};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { tarnref::SetLogLevels("3"); }
  void TearDown() override { tarnref::ClearLogLevels(); }
  // The whole text has to match, including a code at its end. Checks for a mere beginning use
  // rfind in the tests instead.
  bool Logged(const std::u16string& text) {
    const auto texts = capture.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  // The host is declared last and so destroyed first, while the folder and the log capture still
  // exist.
  InstalledFolder install;
  tarnref::LogCapture capture;
  PluginHost host;
};

// A host message object: its handle lies at byte offset 8.
struct HostMessage {
  // The pointer in front puts the handle at offset 8 where pointers take eight bytes. Moving or
  // removing it would make the plug-in read the wrong bytes as the handle.
  void* table = nullptr;
  TARN_DataHandle handle{0, 0};
  HostMessage() { TARN_Msg_CreateDataHandle(0, &handle); }
  ~HostMessage() { TARN_Msg_DestroyDataHandle(&handle); }
};

uint32_t ReadUInt(TARN_DataHandle h, uint32_t field) {
  // The odd start value keeps an unread field from passing as a valid 0. Results of 0 or more
  // count as success, so the check is not for equality with 0.
  uint32_t value = 0xdeadbeef;
  EXPECT_GE(TARN_Msg_GetUInt32At(h, field, 0, &value), 0) << field;
  return value;
}
int32_t ReadInt(TARN_DataHandle h, uint32_t field) {
  int32_t value = 0x5eadbeef;
  EXPECT_GE(TARN_Msg_GetInt32At(h, field, 0, &value), 0) << field;
  return value;
}

TEST_F(LifecycleTest, IdentityExports) {
  EXPECT_EQ(host.Exports().GetModuleID(), 30004u);
  host.Exports().GetModuleVersion(nullptr);
  // Starting from 9 shows that each field is really written. The minor version is 0 and could not
  // be told from an untouched zero.
  VersionInfo version{9, 9, 9};
  host.Exports().GetModuleVersion(&version);
  EXPECT_EQ(version.uiMajor, 5u);
  EXPECT_EQ(version.uiMinor, 0u);
  EXPECT_EQ(version.uiBuild, 1307u);
  EXPECT_EQ(host.Exports().QueryInterface(300041), nullptr) << "no service before start-up";
  EXPECT_EQ(host.Exports().CallFunc(nullptr, 8, nullptr, nullptr), RTS_ERR_NOT_INITIALIZED);
}

TEST_F(LifecycleTest, StartUpRegistersCreatesCacheFolderAndShutdownUnregistersAll) {
  ASSERT_EQ(host.Start(), RTS_OK);
  EXPECT_NE(host.Interface(), nullptr);
  EXPECT_EQ(host.Exports().QueryInterface(300042), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(install.Path() / "backup" / "30004"));
  EXPECT_EQ(host.Organizer().Events().Registered({30004, 300041}), kEvents);
  EXPECT_EQ(host.Organizer().Commands().Registered({30004, 300041}), std::set<uint32_t>{RTS_COMMAND_DUMP});
  for (const std::u16string& text : capture.Texts()) {
    // rfind with position 0 looks only at the start of the text and returns 0 when the prefix is
    // there. Any other result means that the message is a different one.
    EXPECT_NE(text.rfind(u"Failed to register", 0), 0u) << "registration failed";
    EXPECT_NE(text.rfind(u"IRTSCacheInterface::Init failed", 0), 0u);
  }

  host.Stop();
  EXPECT_TRUE(host.Organizer().Events().Registered({30004, 300041}).empty());
  EXPECT_TRUE(host.Organizer().Commands().Registered({30004, 300041}).empty());
  const auto calls = host.Organizer().Events().Calls();
  // One call registers the events and one takes them back, so the second entry is the
  // unregistration.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].funcId, 24100u);
  EXPECT_EQ(std::set<uint32_t>(calls[1].ids.begin(), calls[1].ids.end()), kEvents);
  for (PluginInterfaceID id : {kEventService, kCommandService}) {
    const tarnref::ServiceStats stats = host.Organizer().Stats(id);
    // Two handles were given out by each service, one for registering and one for unregistering.
    // Equal counts mean that the plug-in gave both back and did not hold one for its whole life.
    EXPECT_EQ(stats.handedOut, stats.releases) << "every handle released once";
    EXPECT_EQ(stats.handedOut, 2u);
  }
  EXPECT_EQ(host.Exports().QueryInterface(300041), nullptr);
}

TEST_F(LifecycleTest, StartUpWithoutEventServiceStillRegistersTheCommand) {
  host.Organizer().SetPresent(kEventService, false);
  ASSERT_EQ(host.Start(), RTS_OK);
  // The failure is only logged, and start-up itself returns OK. A host that needs the events has
  // to look at the log.
  EXPECT_TRUE(Logged(u"Failed to register the realtime purge cache event. iRet = 0xe0ff000d"));
  EXPECT_EQ(host.Organizer().Commands().Registered({30004, 300041}), std::set<uint32_t>{RTS_COMMAND_DUMP});
  EXPECT_NE(host.Interface(), nullptr);
  // The configuration load also asks for the core scan manager, which this host lacks.
  EXPECT_EQ(host.Organizer().NullReleases(), 2u) << "the missing handles are released too";
}

TEST_F(LifecycleTest, RefusedRegistrationIsLoggedWithTheHostsCode) {
  host.Organizer().SetRefusal(kCommandService, -77);
  ASSERT_EQ(host.Start(), RTS_OK);
  // The host's signed code appears as an unsigned 32-bit number, so -77 reads 0xffffffb3. The
  // refusal stays in force, which is why the stop logs the same code.
  EXPECT_TRUE(Logged(u"Failed to register command. iRet = 0xffffffb3"));
  host.Stop();
  EXPECT_TRUE(Logged(u"Failed to unregister command. iRet = 0xffffffb3"));
}

TEST_F(LifecycleTest, StartUpWithoutInstallationFolder) {
  // Replaces the folder that the fixture has set. The plug-in still starts and hands out its
  // interface.
  tarnref::SetInstalledFolder(u"");
  ASSERT_EQ(host.Start(), RTS_OK);
  EXPECT_TRUE(Logged(u"Can not get install folder and serialize file path."));
  EXPECT_NE(host.Interface(), nullptr);
}

// A host that logs failures only still learns that its plug-in runs without a cache file.
TEST_F(LifecycleTest, StartUpWithoutInstallationFolderSaysSoAtLevel5) {
  tarnref::SetLogLevels("5");
  tarnref::SetInstalledFolder(u"");
  ASSERT_EQ(host.Start(), RTS_OK);
  EXPECT_TRUE(Logged(u"No installation folder: the cache file is neither loaded nor saved"));
  EXPECT_FALSE(Logged(u"Can not get install folder and serialize file path.")) << "level 3 stays level 3";
}

TEST_F(LifecycleTest, NoOrganizerTable) {
  EXPECT_EQ(host.Exports().Initialize(nullptr), RTS_OK);
  // A null table is accepted by Initialize, and the error appears only at the next step.
  // Uninitialize still answers OK after this failed start.
  EXPECT_EQ(host.Exports().PostInitialize(), RTS_ERR_CANNOT_START);
  EXPECT_TRUE(Logged(u"g_pPluginInterfaceOrganizer is null"));
  EXPECT_EQ(host.Exports().Uninitialize(), RTS_OK);
}

TEST_F(LifecycleTest, SecondInitializeKeepsTheFirstTable) {
  tarnref::Organizer other;
  ASSERT_EQ(host.Exports().Initialize(host.Organizer().Table()), RTS_OK);
  // The second call returns a different success code and leaves the first table in use. The
  // registrations show it: they arrive at the first organizer and none at the other. The test
  // makes the shutdown calls itself because it did not start through host.Start.
  EXPECT_EQ(host.Exports().Initialize(other.Table()), RTS_OK_ALREADY_INITIALIZED);
  host.Exports().PostInitialize();
  EXPECT_EQ(host.Organizer().Events().Registered({30004, 300041}), kEvents);
  EXPECT_TRUE(other.Events().Registered({30004, 300041}).empty());
  host.Exports().PreUninitialize();
  host.Exports().Uninitialize();
}

TEST_F(LifecycleTest, NotificationResults) {
  tarnref::SetLogLevels("5");
  EXPECT_EQ(host.Exports().OnNotify(4104, 0, nullptr), RTS_ERR_NOT_INITIALIZED);
  EXPECT_TRUE(Logged(u"g_pRTSCacheInterface = NULL"));
  ASSERT_EQ(host.Start(), RTS_OK);
  struct Case {
    uint32_t id;
    int32_t result;
  } cases[] = {
      {4103, RTS_ERR_NOT_SUPPORTED},
      {4105, RTS_ERR_NOT_SUPPORTED},
      {4106, RTS_OK},
      {4107, RTS_NOTIFY_HANDLED},
      {4110, RTS_ERR_NOT_SUPPORTED},
      {4115, RTS_ERR_NOT_SUPPORTED},
      {4116, RTS_OK},
      {4118, RTS_ERR_NOT_SUPPORTED},
      {4104, RTS_NOTIFY_HANDLED},
      {4117, RTS_NOTIFY_HANDLED},
      {4108, RTS_ERR_BAD_ARGUMENT},  // no message object
      {4109, RTS_ERR_BAD_ARGUMENT},
  };
  // The cases run in order on one started plug-in, so a notification early in the table must leave
  // it able to answer those after it. The last two need a message object and get null.
  for (const Case& c : cases) EXPECT_EQ(host.Exports().OnNotify(c.id, 0x1234, nullptr), c.result) << c.id;
}

TEST_F(LifecycleTest, ModuleInformationReply) {
  HostMessage message;
  // The host has not been started here. This notification is answered before start-up too, as is
  // the entry list in the next test.
  ASSERT_EQ(host.Exports().OnNotify(4109, 0, &message), RTS_OK);
  uint32_t items = 0;
  TARN_Msg_GetSizeOf(message.handle, 0x10018, &items);
  ASSERT_EQ(items, 1u);
  TARN_DataHandle reply{0, 0};
  TARN_Msg_CreateDataHandle(0, &reply);
  // The reply is a message nested in the host's own. The test makes a handle to receive it and
  // destroys that handle itself.
  ASSERT_GE(TARN_Msg_GetDataAt(message.handle, 0x10018, 0, &reply), 0);
  EXPECT_EQ(ReadUInt(reply, 0x20001), 0u);
  // The module ID comes first, then the version in four parts. GetModuleVersion reports three of
  // them, 5, 0 and 1307.
  const uint32_t expected[] = {30004, 5, 0, 0, 1307};
  for (uint32_t field = 1; field <= 5; ++field) EXPECT_EQ(ReadUInt(reply, field), expected[field - 1]) << field;
  EXPECT_EQ(ReadInt(reply, 6), 1);
  EXPECT_EQ(ReadInt(reply, 7), 0);
  // Field 8 is the first one past the expected range, and a count of 0 means that it was not
  // added.
  uint32_t count = 0;
  TARN_Msg_GetSizeOf(reply, 8, &count);
  EXPECT_EQ(count, 0u) << "fields 0x20001 and 1 to 7 only";
  TARN_Msg_DestroyDataHandle(&reply);
}

TEST_F(LifecycleTest, EntryListReply) {
  HostMessage message;
  ASSERT_EQ(host.Exports().OnNotify(4108, 0, &message), RTS_OK);
  TARN_DataHandle reply{0, 0};
  TARN_Msg_CreateDataHandle(0, &reply);
  ASSERT_GE(TARN_Msg_GetDataAt(message.handle, 0x10017, 0, &reply), 0);
  EXPECT_EQ(ReadUInt(reply, 0x20001), 0u);
  EXPECT_EQ(ReadUInt(reply, 1), 1u);
  EXPECT_EQ(ReadInt(reply, 31), 9);
  EXPECT_EQ(ReadInt(reply, 32), 940);
  for (uint32_t field = 33; field <= 36; ++field) EXPECT_EQ(ReadInt(reply, field), 0) << field;
  EXPECT_EQ(ReadUInt(reply, 37), 30004u);
  EXPECT_EQ(ReadInt(reply, 38), 3);
  char16_t text[8] = {};
  uint32_t length = 0;
  // The buffer size is given in characters. The length that comes back covers the two characters
  // of the text, which is why the string is built from it and not from the buffer size.
  ASSERT_GE(TARN_Msg_GetWStringAt(reply, 45, 0, text, 8, &length), 0);
  EXPECT_EQ(std::u16string(text, length), u".\\");
  EXPECT_EQ(ReadUInt(reply, 46), 1u);
  TARN_Msg_DestroyDataHandle(&reply);
}

// A host that kept the service pointer past shutdown: every export answers as it does
// before start-up, none reaches the destroyed object, and a restart serves again.
TEST_F(LifecycleTest, EveryExportAfterReleaseAnswersWithoutTheReleasedObject) {
  ASSERT_EQ(host.Start(), RTS_OK);
  void* released = host.Interface();
  ASSERT_NE(released, nullptr);
  // The pointer is released first and the host stopped after it. The address is kept in a local
  // variable to be passed in again below.
  host.Exports().Release(released);
  host.Stop();

  FileCall scan(u"c:\\after\\release.txt");
  _tarn_rts_cachenode node = EmptyNode();
  RTS_EventRecord event = EventRecordFor(RTS_EVENT_PURGE);
  uint32_t value = 1;
  const std::u16string folder = install.Path().u16string();
  // The requests are filled in as for a live service wherever one is needed, so a refusal cannot
  // be put down to a bad argument. Unknown numbers such as 99 get the same answer, which means
  // that the check for a started service comes before the function number is looked at.
  struct Case {
    uint32_t funcID;
    void* request;
    void* reply;
  } cases[] = {
      {RTS_FN_DUMP, nullptr, nullptr},
      {RTS_FN_SET_BUCKET_COUNT, &value, nullptr},
      {RTS_FN_SET_BUCKET_DEPTH, &value, nullptr},
      {3, nullptr, nullptr},
      {RTS_FN_REMOVE_PATH, const_cast<char16_t*>(scan.path.c_str()), nullptr},
      {RTS_FN_ADD_CRC_ENTRIES, &node, nullptr},
      {RTS_FN_SET_FILE_COPY_EXPIRE_TIME, &value, nullptr},
      {RTS_FN_SCAN_DECISION, &scan.request, &scan.node},
      {RTS_FN_RECORD_SCAN_RESULT, &scan.request, &scan.node},
      {RTS_FN_FILE_COPY_LOOKUP, &scan.request, &scan.node},
      {RTS_FN_RECORD_FILE_COPY_RESULT, &scan.request, &scan.node},
      {RTS_FN_SET_DUMP_FOLDER, const_cast<char16_t*>(folder.c_str()), nullptr},
      {RTS_FN_RAVAGE_STATE, &node, nullptr},
      {RTS_FN_RAVAGE_ADD, &node, nullptr},
      {RTS_FN_RAVAGE_ZERO, &node, nullptr},
      {RTS_FN_HOST_EVENT, &event, nullptr},
      {RTS_FN_HOST_EVENT_ALT, &event, nullptr},
      {RTS_COMMAND_DUMP, nullptr, nullptr},
      {99, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host.Exports().CallFunc(released, c.funcID, c.request, c.reply), RTS_ERR_NOT_INITIALIZED) << c.funcID;
  }
  // A lookup that was served would set this to 1 for a new file, as the restart at the end of the
  // test shows.
  EXPECT_EQ(scan.node.bScanNeeded, 0) << "the node is not touched";
  EXPECT_EQ(host.Exports().QueryInterface(RTS_INTERFACE_ID), nullptr);
  EXPECT_EQ(host.Exports().OnNotify(RTS_NOTIFY_STOP, 0, nullptr), RTS_ERR_NOT_INITIALIZED);
  EXPECT_EQ(host.Exports().OnNotify(RTS_NOTIFY_SHUTDOWN, 0, nullptr), RTS_ERR_NOT_INITIALIZED);
  // Unlike the stop and shutdown notifications, this one returns OK with no service present.
  EXPECT_EQ(host.Exports().OnNotify(RTS_NOTIFY_STARTED, 0, nullptr), RTS_OK);
  host.Exports().Release(released);
  EXPECT_EQ(host.Exports().GetModuleID(), RTS_MODULE_ID);
  VersionInfo version{0, 0, 0};
  host.Exports().GetModuleVersion(&version);
  EXPECT_EQ(version.uiMajor, RTS_VERSION_MAJOR);
  // The host has already been stopped, so this is a second shutdown, and both steps still return
  // OK.
  EXPECT_EQ(host.Exports().PreUninitialize(), RTS_OK);
  EXPECT_EQ(host.Exports().Uninitialize(), RTS_OK);

  // A restart serves again, through the pointer it hands out.
  ASSERT_EQ(host.Start(), RTS_OK);
  ASSERT_NE(host.Interface(), nullptr);
  EXPECT_EQ(ScanNeeded(host, u"c:\\after\\restart.txt"), 1);
}

// Calls racing a shutdown: each either is served or answers "not started"; none reaches
// the object after it is gone (the sanitizer builds see a stray access).
TEST_F(LifecycleTest, CallsRacingShutdownAreServedOrRefused) {
  ASSERT_EQ(host.Start(), RTS_OK);
  void* service = host.Interface();
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    // The threads use the test's local variables by reference, so they must be joined before the
    // test ends. Each pass builds its own request, and the threads share no node.
    callers.emplace_back([&] {
      while (!stop.load()) {
        FileCall scan(u"c:\\race.txt");
        const int32_t result = host.Exports().CallFunc(service, RTS_FN_SCAN_DECISION, &scan.request, &scan.node);
        if (result == RTS_ERR_NOT_INITIALIZED) {
          refused.fetch_add(1);
        } else {
          EXPECT_EQ(result, RTS_OK);
        }
      }
    });
  }
  // Gives the callers time to be at work when the stop begins, so that calls and shutdown overlap.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  host.Stop();
  while (refused.load() < 100) std::this_thread::yield();
  // Set only after 100 refusals have been counted. The callers have then really gone on calling
  // into the stopped plug-in, and the test cannot pass by ending too early.
  stop = true;
  for (std::thread& caller : callers) caller.join();
  // This message would mean that the shutdown gave up waiting for running calls.
  for (const std::u16string& text : capture.Texts()) EXPECT_NE(text.rfind(u"Force DeInit", 0), 0u);
}

TEST_F(LifecycleTest, UninitializeWaitsForARequestInFlight) {
  tarnref::SetLogLevels("Plugin Realtime Cache=2");
  ASSERT_EQ(host.Start(), RTS_OK);
  // The file is recorded before the gate is set up, so the later request finds it in the cache and
  // logs the text at which the gate holds it.
  ScanAndRecord(host, u"c:\\busy.dll", true);
  LogGate gate(u"hit realtime scan cache");
  int32_t result = 0;
  std::thread request([&] {
    FileCall scan(u"c:\\busy.dll");
    result = host.Call(8, &scan.request, &scan.node);
  });
  // Without this wait the stop could finish before the request had entered the plug-in, and
  // nothing would be in flight.
  gate.WaitUntilHeld();
  // The stop blocks this thread, so another one has to open the gate. The delay of 250
  // milliseconds leaves the shutdown time to reach its wait while the request is still held.
  std::thread releaser([&gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    gate.Release();
  });
  host.Stop();  // Uninitialize runs DeInit, which waits for the held request
  request.join();
  releaser.join();
  // The result is read after the join, so the other thread has finished writing it. OK means that
  // the held request was completed and not refused.
  EXPECT_EQ(result, RTS_OK);
  for (const std::u16string& text : capture.Texts()) EXPECT_NE(text.rfind(u"Force DeInit", 0), 0u) << "no forced stop";
}

}  // namespace
}  // namespace rtstest
