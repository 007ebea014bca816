// Deliveries from the organizer to an attached plug-in: host events only when
// registered, with the record laid out as the plug-in reads it, and the command.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/message_helper.h"
#include "tarn/tarn_msg.h"
#include "tarnref/command_service.h"
#include "tarnref/event_record.h"
#include "tarnref/event_service.h"
#include "tarnref/organizer.h"
#include "tarnref/results.h"

namespace {

using hosttest::FakeWrapper;
using hosttest::OwnedMessage;
using tarnref::CommandService;
using tarnref::EventService;

// Stands in for the plug-in's Plugin_Interface_CallFunc; reads the record by raw
// offsets, as the plug-in's own record type would.
struct FakePlugin {
  // One call as the plug-in saw it, copied while the call runs so that a test can check it after
  // the record is gone. The key is kept as an address only, not as the bytes behind it.
  struct Seen {
    uint32_t funcId;
    bool hasRequest;
    bool hasReply;
    uint32_t eventId;
    TARN_DataHandle handle;
    const void* key;
    uint32_t messageName;  // of the handle at offset 16, when it names a message
  };
  std::vector<Seen> calls;
  // Returned from every call. Deliveries hand it back unchanged, so a test can tell the plug-in's
  // answer from the organizer's own error codes.
  int32_t answer = 0x20ff0000;

  // Static, so it fits a plain function pointer; iface is the second argument of AttachPlugin
  // coming back, and must therefore be a FakePlugin.
  static int32_t CallFunc(void* iface, uint32_t funcId, void* request, void* reply) {
    auto* self = static_cast<FakePlugin*>(iface);
    // Commands arrive without a request, and then the fields read from the record stay zero.
    Seen seen{funcId, request != nullptr, reply != nullptr, 0, {}, nullptr, 0};
    if (request != nullptr) {
      const auto* bytes = static_cast<const unsigned char*>(request);
      std::memcpy(&seen.eventId, bytes, 4);
      std::memcpy(&seen.handle, bytes + 16, 16);
      // These 8 bytes are also the second half of the 16-byte handle copied from offset 16. Which
      // view is meaningful depends on the event: a message event fills the handle, a key event
      // only the pointer.
      std::memcpy(&seen.key, bytes + 24, 8);
      // The result is not checked, since a record for a key or a bare event holds no message to
      // name.
      TARN_Msg_GetNameID(seen.handle, &seen.messageName);
    }
    self->calls.push_back(seen);
    return self->answer;
  }
};

// Registers or unregisters a list of events, depending on funcId, by building the message that the
// event service reads through the wrapper.
void Register(tarnref::Organizer& organizer, uint32_t funcId, const std::vector<int32_t>& events) {
  FakeWrapper wrapper;
  TARN_Msg_CreateDataHandle(EventService::kListNameId, &wrapper.handle);
  // Putting the same field again adds another value and does not replace the last one, so one
  // message carries the whole list.
  for (const int32_t id : events) TARN_Msg_PutInt32(wrapper.handle, EventService::kFieldEventId, id);
  TARN_Msg_PutInt32(wrapper.handle, EventService::kFieldModuleId, 30004);
  TARN_Msg_PutInt32(wrapper.handle, EventService::kFieldInterfaceId, 300041);
  // EXPECT rather than ASSERT, so a failure here still reaches the destroy call below.
  EXPECT_EQ(organizer.Events().Call(funcId, &wrapper, nullptr), tarnref::kOk);
  TARN_Msg_DestroyDataHandle(&wrapper.handle);
}

// Same pattern as Register, but for a single command and through the command service.
void RegisterCommand(tarnref::Organizer& organizer, uint32_t funcId, int32_t command) {
  FakeWrapper wrapper;
  TARN_Msg_CreateDataHandle(CommandService::kCommandNameId, &wrapper.handle);
  TARN_Msg_PutInt32(wrapper.handle, CommandService::kFieldCommandId, command);
  TARN_Msg_PutInt32(wrapper.handle, CommandService::kFieldModuleId, 30004);
  TARN_Msg_PutInt32(wrapper.handle, CommandService::kFieldInterfaceId, 300041);
  EXPECT_EQ(organizer.Commands().Call(funcId, &wrapper, nullptr), tarnref::kOk);
  TARN_Msg_DestroyDataHandle(&wrapper.handle);
}

TEST(EventRecordLayout, FieldsSitWhereThePlugInReadsThem) {
  OwnedMessage message(0x42);
  const tarnref::EventRecord withMessage = tarnref::MakeEventRecord(0x40016002, message.h);
  // The 32 bytes are the event id at 0, zeros from 4, the handle's kind at 16, zeros from 20 and
  // its reference at 24.
  unsigned char bytes[32];
  std::memcpy(bytes, &withMessage, 32);
  uint32_t eventId = 0;
  std::memcpy(&eventId, bytes, 4);
  EXPECT_EQ(eventId, 0x40016002u);
  uint32_t kind = 0;
  uint64_t ref = 0;
  std::memcpy(&kind, bytes + 16, 4);
  std::memcpy(&ref, bytes + 24, 8);
  EXPECT_EQ(kind, message.h.uiKind);
  EXPECT_EQ(ref, message.h.ullRef);
  // Bytes the plug-in has no field for must still be zero, or leftover memory would travel in the
  // record.
  for (int i = 4; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (int i = 20; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;  // the handle's padding

  const unsigned char key[18] = {1, 2, 3};
  const tarnref::EventRecord withKey = tarnref::MakeKeyEventRecord(0x5002d001, key);
  std::memcpy(bytes, &withKey, 32);
  const void* pointer = nullptr;
  std::memcpy(&pointer, bytes + 24, 8);
  EXPECT_EQ(pointer, key);
  // The range runs on through 16 to 19, so a key record also has a handle kind of 0.
  for (int i = 4; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(EventDelivery, OnlyRegisteredEventsReachThePlugIn) {
  tarnref::Organizer organizer;
  FakePlugin plugin;
  // Registration is checked before the plug-in: with neither present the answer is
  // kErrNotRegistered, and kErrNoPlugin appears only once the event is registered.
  EXPECT_EQ(organizer.DeliverEvent(0x5002d000), tarnref::kErrNotRegistered);
  Register(organizer, EventService::kFuncRegister, {0x5002d000, 0x5002d001, 0x5002d002, 0x40016002});
  EXPECT_EQ(organizer.DeliverEvent(0x5002d000), tarnref::kErrNoPlugin);

  organizer.AttachPlugin(&FakePlugin::CallFunc, &plugin);
  EXPECT_EQ(organizer.DeliverEvent(0x5002d000), 0x20ff0000);
  plugin.answer = static_cast<int32_t>(0xe02d0007u);
  // The cast makes the null a key pointer, so this is a key event whose key is absent.
  EXPECT_EQ(organizer.DeliverEvent(0x5002d001, static_cast<const void*>(nullptr)), static_cast<int32_t>(0xe02d0007u));
  EXPECT_EQ(organizer.DeliverEvent(0x12345678), tarnref::kErrNotRegistered);
  // Only two deliveries got through; those refused for a missing registration or plug-in never
  // reached CallFunc.
  ASSERT_EQ(plugin.calls.size(), 2u);
  EXPECT_EQ(plugin.calls[0].funcId, tarnref::kFuncHostEvent);
  EXPECT_TRUE(plugin.calls[0].hasRequest);
  EXPECT_FALSE(plugin.calls[0].hasReply);
  EXPECT_EQ(plugin.calls[0].eventId, 0x5002d000u);
  EXPECT_EQ(plugin.calls[0].key, nullptr);
  EXPECT_EQ(plugin.calls[1].eventId, 0x5002d001u);

  // Three of the four events are removed. The fourth still gets through and returns the answer set
  // earlier.
  Register(organizer, EventService::kFuncUnregister, {0x5002d000, 0x5002d001, 0x40016002});
  EXPECT_EQ(organizer.DeliverEvent(0x5002d000), tarnref::kErrNotRegistered);
  EXPECT_EQ(organizer.DeliverEvent(0x40016002), tarnref::kErrNotRegistered);
  EXPECT_EQ(organizer.DeliverEvent(0x5002d002), static_cast<int32_t>(0xe02d0007u));  // left registered
  EXPECT_EQ(plugin.calls.size(), 3u);

  // Detaching keeps the registrations, so the next delivery fails with kErrNoPlugin and not
  // kErrNotRegistered.
  organizer.DetachPlugin();
  EXPECT_EQ(organizer.DeliverEvent(0x5002d002), tarnref::kErrNoPlugin);
  EXPECT_EQ(plugin.calls.size(), 3u);
}

TEST(EventDelivery, CarriesTheMessageOrTheKey) {
  tarnref::Organizer organizer;
  FakePlugin plugin;
  organizer.AttachPlugin(&FakePlugin::CallFunc, &plugin);
  Register(organizer, EventService::kFuncRegister, {0x5002d001, 0x40016002});

  OwnedMessage changed(0x70001);
  ASSERT_EQ(organizer.DeliverEvent(0x40016002, changed.h), 0x20ff0000);
  const unsigned char key[18] = {0xde, 0xad, 0xbe, 0xef};
  ASSERT_EQ(organizer.DeliverEvent(0x5002d001, static_cast<const void*>(key)), 0x20ff0000);
  // A ready-made record can be sent under another function id, which the plug-in receives as
  // funcId.
  ASSERT_EQ(organizer.DeliverEvent(tarnref::MakeEventRecord(0x40016002, changed.h), tarnref::kFuncHostEventAlt),
            0x20ff0000);

  ASSERT_EQ(plugin.calls.size(), 3u);
  EXPECT_EQ(plugin.calls[0].eventId, 0x40016002u);
  EXPECT_TRUE(hosttest::SameHandle(plugin.calls[0].handle, changed.h));
  EXPECT_EQ(plugin.calls[0].messageName, 0x70001u);  // the plug-in can read the message
  // Compares addresses: the plug-in gets the caller's own key buffer, not a copy.
  EXPECT_EQ(plugin.calls[1].key, key);
  EXPECT_EQ(plugin.calls[1].handle.uiKind, 0u);
  EXPECT_EQ(plugin.calls[2].funcId, tarnref::kFuncHostEventAlt);
  uint32_t name = 0;
  EXPECT_EQ(TARN_Msg_GetNameID(changed.h, &name), tarnref::kOk);  // the caller's message is still its own
}

TEST(CommandDelivery, OnlyTheRegisteredCommandReachesThePlugIn) {
  tarnref::Organizer organizer;
  FakePlugin plugin;
  // Attached first, so the refusals below can come only from the missing registration.
  organizer.AttachPlugin(&FakePlugin::CallFunc, &plugin);
  EXPECT_EQ(organizer.DeliverCommand(), tarnref::kErrNotRegistered);
  EXPECT_EQ(organizer.DeliverCommand(0x22d00001), tarnref::kErrNotRegistered);
  Register(organizer, EventService::kFuncRegister, {0x22d00002});  // an event, not a command
  EXPECT_EQ(organizer.DeliverCommand(0x22d00002), tarnref::kErrNotRegistered);

  RegisterCommand(organizer, CommandService::kFuncRegister, 0x22d00001);
  // Without an id, the delivery picks the one registered command; with an id, that command must be
  // registered.
  EXPECT_EQ(organizer.DeliverCommand(), 0x20ff0000);
  EXPECT_EQ(organizer.DeliverCommand(0x22d00001), 0x20ff0000);
  ASSERT_EQ(plugin.calls.size(), 2u);
  for (const FakePlugin::Seen& seen : plugin.calls) {
    // The command id itself is the function id of the call, and nothing else is passed.
    EXPECT_EQ(seen.funcId, 0x22d00001u);
    EXPECT_FALSE(seen.hasRequest);
    EXPECT_FALSE(seen.hasReply);
  }

  RegisterCommand(organizer, CommandService::kFuncRegister, 0x22d00009);
  // With two commands registered there is no single choice, so the call is refused without
  // reaching the plug-in.
  EXPECT_EQ(organizer.DeliverCommand(), tarnref::kErrAmbiguous);
  RegisterCommand(organizer, CommandService::kFuncUnregister, 0x22d00009);
  RegisterCommand(organizer, CommandService::kFuncUnregister, 0x22d00001);
  EXPECT_EQ(organizer.DeliverCommand(), tarnref::kErrNotRegistered);
  EXPECT_EQ(plugin.calls.size(), 2u);
}

}  // namespace
