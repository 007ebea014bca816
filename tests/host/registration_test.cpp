// The event service (3, 31) and the command service (2, 21): what they record and
// which IDs they hold as registered.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/message_helper.h"
#include "tarn/tarn_msg.h"
#include "tarnref/command_service.h"
#include "tarnref/event_service.h"
#include "tarnref/organizer.h"
#include "tarnref/results.h"

namespace {

using hosttest::FakeWrapper;
using tarnref::CommandService;
using tarnref::EventService;

// Requests are built as messages, sent through the organizer's table, and checked against two
// things each service keeps: a log of calls and a set of registered IDs per plug-in. Request
// builds and owns the message, EventList fills in a whole event list, and CallThroughTable does
// the query, call and release. The event and command services keep separate logs and sets. A
// failed request enters the log but leaves the set as it was.
constexpr PluginInterfaceID kPlugin{30004, 300041};

// Owns the message inside a caller-side wrapper, as the plug-in does.
class Request {
 public:
  explicit Request(uint32_t nameId) { TARN_Msg_CreateDataHandle(nameId, &m_wrapper.handle); }
  ~Request() { TARN_Msg_DestroyDataHandle(&m_wrapper.handle); }
  // Putting the same field again adds another value, which is how one message carries a list of
  // events. Returning the request itself, not a copy, keeps a single owner of the handle through a
  // chain.
  Request& Int(uint32_t field, int32_t value) {
    TARN_Msg_PutInt32(m_wrapper.handle, field, value);
    return *this;
  }
  Request& UInt(uint32_t field, uint32_t value) {
    TARN_Msg_PutUInt32(m_wrapper.handle, field, value);
    return *this;
  }
  // The service receives the address of the wrapper, not the message handle, so the Request must
  // live until the call returns.
  void* Pointer() { return &m_wrapper; }

 private:
  FakeWrapper m_wrapper;
};

// An empty list leaves the event field out altogether, and the message then holds only the module
// and interface.
Request& EventList(Request& r, const std::vector<int32_t>& events) {
  for (const int32_t id : events) r.Int(EventService::kFieldEventId, id);
  // The same pair as kPlugin, under which the tests look up the result.
  return r.Int(EventService::kFieldModuleId, 30004).Int(EventService::kFieldInterfaceId, 300041);
}

// Does one full round as a plug-in would: query, call, release. The handle is not checked, so a
// missing service shows up as the result code of the call.
int32_t CallThroughTable(tarnref::Organizer& organizer, PluginInterfaceID id, uint32_t funcId, void* request) {
  SPluginInterfaceOrganizer* table = organizer.Table();
  void* handle = table->pfnQueryInterface(table, id);
  const int32_t result = table->pfnCallFunc(table, handle, funcId, request, nullptr);
  table->pfnReleaseInterface(table, handle);
  return result;
}

TEST(EventRegistration, RecordsCallsAndKeepsTheRegisteredSet) {
  tarnref::Organizer organizer;
  {
    // The request is destroyed at the end of this block, so what is checked afterwards must be the
    // service's own copy.
    Request r(EventService::kListNameId);
    EventList(r, {0x5002d000, 0x5002d001, 0x5002d002, 0x40016002});
    EXPECT_EQ(CallThroughTable(organizer, EventService::kId, EventService::kFuncRegister, r.Pointer()), tarnref::kOk);
  }
  EXPECT_EQ(organizer.Events().Registered(kPlugin),
            (std::set<uint32_t>{0x5002d000, 0x5002d001, 0x5002d002, 0x40016002}));
  {
    Request r(EventService::kListNameId);
    // Three of the four events are taken back, which leaves exactly 0x5002d002.
    EventList(r, {0x5002d000, 0x5002d001, 0x40016002});
    EXPECT_EQ(CallThroughTable(organizer, EventService::kId, EventService::kFuncUnregister, r.Pointer()), tarnref::kOk);
  }
  EXPECT_EQ(organizer.Events().Registered(kPlugin), std::set<uint32_t>{0x5002d002});
  EXPECT_TRUE(organizer.Events().IsRegistered(0x5002d002));
  EXPECT_FALSE(organizer.Events().IsRegistered(0x5002d000));
  // Same module but another interface: registrations are kept by the pair, so this one has none.
  EXPECT_TRUE(organizer.Events().Registered(PluginInterfaceID{30004, 1}).empty());

  const std::vector<tarnref::RegistrationCall> calls = organizer.Events().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].funcId, EventService::kFuncRegister);
  EXPECT_EQ(calls[0].nameId, EventService::kListNameId);
  // The log keeps the order of the message, with 0x40016002 last although it is the smallest; the
  // registered set above compares without regard to order.
  EXPECT_EQ(calls[0].ids, (std::vector<uint32_t>{0x5002d000, 0x5002d001, 0x5002d002, 0x40016002}));
  EXPECT_EQ(calls[0].moduleId, 30004u);
  EXPECT_EQ(calls[0].interfaceId, 300041u);
  EXPECT_EQ(calls[0].result, tarnref::kOk);
  EXPECT_EQ(calls[1].funcId, EventService::kFuncUnregister);
  EXPECT_EQ(calls[1].ids, (std::vector<uint32_t>{0x5002d000, 0x5002d001, 0x40016002}));
  EXPECT_TRUE(organizer.Commands().Calls().empty());
  organizer.Events().ClearCalls();
  EXPECT_TRUE(organizer.Events().Calls().empty());
  EXPECT_TRUE(organizer.Events().IsRegistered(0x5002d002));  // clearing the record keeps registrations
}

TEST(CommandRegistration, RecordsCallsAndKeepsTheRegisteredSet) {
  tarnref::Organizer organizer;
  // Fills the request in place and returns its wrapper, so registering and unregistering send the
  // same content.
  auto command = [](Request& r) {
    return r.Int(CommandService::kFieldCommandId, 0x22d00001)
        .Int(CommandService::kFieldModuleId, 30004)
        .Int(CommandService::kFieldInterfaceId, 300041)
        .Pointer();
  };
  {
    Request r(CommandService::kCommandNameId);
    EXPECT_EQ(CallThroughTable(organizer, CommandService::kId, CommandService::kFuncRegister, command(r)),
              tarnref::kOk);
  }
  EXPECT_EQ(organizer.Commands().Registered(kPlugin), std::set<uint32_t>{0x22d00001});
  // The command ID must not show up among the events, since each service has a set of its own.
  EXPECT_FALSE(organizer.Events().IsRegistered(0x22d00001));
  {
    Request r(CommandService::kCommandNameId);
    EXPECT_EQ(CallThroughTable(organizer, CommandService::kId, CommandService::kFuncUnregister, command(r)),
              tarnref::kOk);
  }
  EXPECT_FALSE(organizer.Commands().IsRegistered(0x22d00001));
  const std::vector<tarnref::RegistrationCall> calls = organizer.Commands().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].funcId, CommandService::kFuncRegister);
  // The name ID is recorded as a real 0; a request without any message is recorded with no name ID
  // instead.
  EXPECT_EQ(calls[0].nameId, 0u);
  EXPECT_EQ(calls[0].ids, std::vector<uint32_t>{0x22d00001});
  EXPECT_EQ(calls[1].funcId, CommandService::kFuncUnregister);
}

// Requests the service cannot use: each is answered with a failure, recorded, and
// changes no registration.
TEST(EventRegistration, MalformedRequestsFailAndChangeNothing) {
  // One bad request: how to fill it, the function and name ID to send it with, and the code
  // expected back.
  struct Case {
    const char* what;
    uint32_t funcId;
    std::function<void(Request&)> fill;
    uint32_t nameId;
    int32_t result;
  };
  // The order matters: the checks at the end match calls to cases by index and pick out case 3,
  // the one without a module.
  const std::vector<Case> cases = {
      {"unknown function", 24101, [](Request& r) { EventList(r, {1}); }, EventService::kListNameId,
       tarnref::kErrUnknownFunction},
      {"other name ID", EventService::kFuncRegister, [](Request& r) { EventList(r, {1}); }, 0x10013,
       tarnref::kErrBadRequest},
      {"no events", EventService::kFuncRegister, [](Request& r) { EventList(r, {}); }, EventService::kListNameId,
       tarnref::kErrBadRequest},
      {"no module", EventService::kFuncRegister,
       [](Request& r) { r.Int(EventService::kFieldEventId, 1).Int(EventService::kFieldInterfaceId, 2); },
       EventService::kListNameId, tarnref::kErrBadRequest},
      {"no interface", EventService::kFuncRegister,
       [](Request& r) { r.Int(EventService::kFieldEventId, 1).Int(EventService::kFieldModuleId, 2); },
       EventService::kListNameId, tarnref::kErrBadRequest},
      {"unsigned values", EventService::kFuncRegister,
       [](Request& r) {
         // The value 1 would be fine, but it is stored as unsigned where the service reads a
         // signed integer, so the event counts as missing.
         r.UInt(EventService::kFieldEventId, 1)
             .Int(EventService::kFieldModuleId, 2)
             .Int(EventService::kFieldInterfaceId, 3);
       },
       EventService::kListNameId, tarnref::kErrBadRequest},
  };
  // One organizer serves all cases, so a registration left by any of them would still be there at
  // the end.
  tarnref::Organizer organizer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request r(c.nameId);
    c.fill(r);
    EXPECT_EQ(CallThroughTable(organizer, EventService::kId, c.funcId, r.Pointer()), c.result);
  }
  // A null request has to fail like a malformed one, without being followed.
  EXPECT_EQ(CallThroughTable(organizer, EventService::kId, EventService::kFuncRegister, nullptr),
            tarnref::kErrBadRequest);
  FakeWrapper empty;  // a wrapper whose handle names no message
  EXPECT_EQ(CallThroughTable(organizer, EventService::kId, EventService::kFuncRegister, &empty),
            tarnref::kErrBadRequest);

  EXPECT_TRUE(organizer.Events().AllRegistered().empty());
  const std::vector<tarnref::RegistrationCall> calls = organizer.Events().Calls();
  // Six cases plus the null request and the empty wrapper make eight log entries; failures are
  // logged as well.
  ASSERT_EQ(calls.size(), cases.size() + 2);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(calls[i].result, cases[i].result) << cases[i].what;
  // What could be read is still recorded: without a module the field is empty, yet event 1 is
  // listed.
  EXPECT_EQ(calls[3].moduleId, std::nullopt);
  EXPECT_EQ(calls[3].ids, std::vector<uint32_t>{1});
  // The entry right after the cases is the null request, which had no message to take a name ID
  // from.
  EXPECT_EQ(calls[cases.size()].nameId, std::nullopt);
}

}  // namespace
