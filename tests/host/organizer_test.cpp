// The reference organizer: queries, releases and calls through the plug-in's table,
// services made absent or refusing, and services added by tests.
#include "tarnref/organizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tarnref/command_service.h"
#include "tarnref/event_service.h"
#include "tarnref/results.h"

namespace {

// These tests drive one organizer mainly as a plug-in would, through the function pointers of its
// table: query a handle by interface ID, call a function on it, release it. The test side then
// changes what the plug-in meets by adding or replacing a service, hiding it from queries, or
// making it refuse calls. RecordingService shows whether a call reached the service at all, while
// the organizer's own counters show what it handed out, turned down or could not match. Comparing
// the two tells a call the organizer answered itself from one the service answered.
constexpr PluginInterfaceID kConfigId{5, 51};

// Answers every call with a fixed code and remembers what reached it.
class RecordingService : public tarnref::Service {
 public:
  explicit RecordingService(int32_t answer) : m_answer(answer) {}
  int32_t Call(uint32_t funcId, void* request, void* reply) override {
    // The thread test calls one service from eight threads, and an unguarded push_back would be a
    // data race on the vector.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pointers are stored as passed and not followed, so a test may compare them with its own
    // variables or pass null.
    m_calls.push_back({funcId, request, reply});
    return m_answer;
  }
  struct Seen {
    uint32_t funcId;
    void* request;
    void* reply;
  };
  std::vector<Seen> Calls() {
    // Returns a copy made under the lock, so the caller can walk the list without holding the
    // mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

 private:
  const int32_t m_answer;
  std::mutex m_mutex;
  std::vector<Seen> m_calls;
};

// An organizer and its table; services under kConfigId are added by the tests.
class Organizer : public ::testing::Test {
 protected:
  // Hands the service back so that the test can read its calls afterwards. A second call replaces
  // the service under the same ID.
  std::shared_ptr<RecordingService> AddConfigService(int32_t answer) {
    auto service = std::make_shared<RecordingService>(answer);
    organizer.AddService(kConfigId, service);
    return service;
  }
  void* QueryConfig() { return table->pfnQueryInterface(table, kConfigId); }

  tarnref::Organizer organizer;
  // Members are initialized in declaration order, so this must stay below the organizer it is read
  // from.
  SPluginInterfaceOrganizer* const table = organizer.Table();
};

TEST_F(Organizer, TheTableLeadsBackToItsOrganizer) {
  // Asserted rather than expected, because every later line goes through this pointer.
  ASSERT_NE(table, nullptr);
  EXPECT_NE(table->pfnQueryInterface, nullptr);
  EXPECT_NE(table->pfnReleaseInterface, nullptr);
  EXPECT_NE(table->pfnCallFunc, nullptr);
  EXPECT_EQ(tarnref::Organizer::FromTable(table), &organizer);
  EXPECT_EQ(tarnref::Organizer::FromTable(nullptr), nullptr);
  // Eight null pointers of real storage pose as a table that no organizer made; FromTable has to
  // turn it down instead of casting it blindly.
  void* foreign[8] = {};
  EXPECT_EQ(tarnref::Organizer::FromTable(reinterpret_cast<SPluginInterfaceOrganizer*>(foreign)), nullptr);
  // With no table there is no organizer to ask: a query gives null and a call gives an error code
  // of its own, distinct from the one for an unknown handle.
  EXPECT_EQ(table->pfnQueryInterface(nullptr, tarnref::EventService::kId), nullptr);
  EXPECT_EQ(table->pfnCallFunc(nullptr, nullptr, 1, nullptr, nullptr), tarnref::kErrBadOrganizer);
  table->pfnReleaseInterface(nullptr, nullptr);  // harmless
}

TEST_F(Organizer, QueriesAndReleasesAreCountedPerService) {
  void* events = table->pfnQueryInterface(table, tarnref::EventService::kId);
  void* commands = table->pfnQueryInterface(table, tarnref::CommandService::kId);
  void* eventsAgain = table->pfnQueryInterface(table, tarnref::EventService::kId);
  ASSERT_NE(events, nullptr);
  ASSERT_NE(commands, nullptr);
  EXPECT_NE(events, commands);
  // One service has one handle, so a repeated query adds to the count without making a new object.
  EXPECT_EQ(eventsAgain, events);
  // This query and the next name IDs without a service; together they are the two unknown queries
  // expected below.
  EXPECT_EQ(table->pfnQueryInterface(table, PluginInterfaceID{3, 32}), nullptr);
  EXPECT_EQ(table->pfnQueryInterface(table, kConfigId), nullptr);  // not registered in this organizer

  table->pfnReleaseInterface(table, events);
  table->pfnReleaseInterface(table, eventsAgain);
  table->pfnReleaseInterface(table, commands);
  table->pfnReleaseInterface(table, nullptr);
  // The address of a local variable was never handed out, so its release counts as unknown, apart
  // from the null release just before it.
  int unrelated = 0;
  table->pfnReleaseInterface(table, &unrelated);

  // Both releases passed the same pointer value, and each counts: two out, two back.
  const tarnref::ServiceStats eventStats = organizer.Stats(tarnref::EventService::kId);
  EXPECT_EQ(eventStats.handedOut, 2u);
  EXPECT_EQ(eventStats.releases, 2u);
  const tarnref::ServiceStats commandStats = organizer.Stats(tarnref::CommandService::kId);
  EXPECT_EQ(commandStats.handedOut, 1u);
  EXPECT_EQ(commandStats.releases, 1u);
  EXPECT_EQ(organizer.UnknownQueries(), 2u);
  EXPECT_EQ(organizer.NullReleases(), 1u);
  EXPECT_EQ(organizer.UnknownReleases(), 1u);
  // Statistics for an ID that was never added read as zero instead of failing.
  EXPECT_EQ(organizer.Stats(PluginInterfaceID{9, 9}).handedOut, 0u);
}

TEST_F(Organizer, CallsRouteToTheServiceAndPassItsAnswer) {
  auto service = AddConfigService(0x20ff0000);
  EXPECT_EQ(organizer.FindService(kConfigId), service);
  void* handle = QueryConfig();
  ASSERT_NE(handle, nullptr);
  // Only the addresses of these two matter; they must arrive at the service unchanged.
  int request = 0;
  int reply = 0;
  EXPECT_EQ(table->pfnCallFunc(table, handle, 8209, &request, &reply), 0x20ff0000);
  EXPECT_EQ(table->pfnCallFunc(table, handle, 8210, &request, nullptr), 0x20ff0000);
  int unrelated = 0;
  // An unknown or null handle is answered by the organizer. Four calls are made in this test, but
  // the service sees two and the call counter stays at 2.
  EXPECT_EQ(table->pfnCallFunc(table, &unrelated, 8209, &request, &reply), tarnref::kErrUnknownInterface);
  EXPECT_EQ(table->pfnCallFunc(table, nullptr, 8209, &request, &reply), tarnref::kErrUnknownInterface);
  table->pfnReleaseInterface(table, handle);

  const std::vector<RecordingService::Seen> calls = service->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].funcId, 8209u);
  EXPECT_EQ(calls[0].request, &request);
  EXPECT_EQ(calls[0].reply, &reply);
  EXPECT_EQ(calls[1].funcId, 8210u);
  EXPECT_EQ(calls[1].reply, nullptr);
  EXPECT_EQ(organizer.Stats(kConfigId).calls, 2u);
}

TEST_F(Organizer, AbsentServicesGiveNoHandle) {
  AddConfigService(1);
  void* before = QueryConfig();
  ASSERT_NE(before, nullptr);

  // Absence affects queries only; the service stays registered with its handle and counters.
  organizer.SetPresent(kConfigId, false);
  EXPECT_EQ(QueryConfig(), nullptr);
  EXPECT_EQ(table->pfnCallFunc(table, before, 7, nullptr, nullptr), 1);  // a handle given out earlier still works
  organizer.SetPresent(tarnref::EventService::kId, false);
  EXPECT_EQ(table->pfnQueryInterface(table, tarnref::EventService::kId), nullptr);
  EXPECT_NE(table->pfnQueryInterface(table, tarnref::CommandService::kId), nullptr);

  organizer.SetPresent(kConfigId, true);
  EXPECT_EQ(QueryConfig(), before);
  const tarnref::ServiceStats stats = organizer.Stats(kConfigId);
  // The two handles are the one from before the absence and the one after it. The query in between
  // counts as denied, and not as unknown, since the ID still has a service.
  EXPECT_EQ(stats.handedOut, 2u);
  EXPECT_EQ(stats.deniedQueries, 1u);
  EXPECT_EQ(organizer.Stats(tarnref::EventService::kId).deniedQueries, 1u);
  EXPECT_EQ(organizer.UnknownQueries(), 0u);
}

TEST_F(Organizer, RefusingServicesAnswerTheChosenCodeWithoutRunning) {
  auto service = AddConfigService(5);
  void* handle = QueryConfig();

  organizer.SetRefusal(kConfigId, -77);
  EXPECT_EQ(table->pfnCallFunc(table, handle, 8209, nullptr, nullptr), -77);
  // The literal does not fit a signed 32-bit integer, so the cast gives the negative value with
  // the same bits.
  organizer.SetRefusal(kConfigId, static_cast<int32_t>(0xe0ff000du));
  EXPECT_EQ(table->pfnCallFunc(table, handle, 8209, nullptr, nullptr), static_cast<int32_t>(0xe0ff000du));
  EXPECT_TRUE(service->Calls().empty());
  // An empty optional lifts the refusal, and the next call reaches the service again.
  organizer.SetRefusal(kConfigId, std::nullopt);
  EXPECT_EQ(table->pfnCallFunc(table, handle, 8209, nullptr, nullptr), 5);
  EXPECT_EQ(service->Calls().size(), 1u);

  const tarnref::ServiceStats stats = organizer.Stats(kConfigId);
  // Refused calls count as calls too: two refusals and one that ran make 3, while the service
  // recorded only 1.
  EXPECT_EQ(stats.calls, 3u);
  EXPECT_EQ(stats.refusedCalls, 2u);
}

TEST_F(Organizer, AReplacedServiceKeepsItsHandleAndSettings) {
  AddConfigService(1);
  void* handle = QueryConfig();
  organizer.SetRefusal(kConfigId, -3);
  auto replacement = AddConfigService(2);
  // The refusal was set before the replacement and still applies, so it belongs to the ID and not
  // to the service object.
  EXPECT_EQ(table->pfnCallFunc(table, handle, 1, nullptr, nullptr), -3);
  organizer.SetRefusal(kConfigId, std::nullopt);
  EXPECT_EQ(table->pfnCallFunc(table, handle, 1, nullptr, nullptr), 2);
  EXPECT_EQ(replacement->Calls().size(), 1u);
  // The single query came before the replacement, so a count of 1 shows that the statistics were
  // carried over.
  EXPECT_EQ(organizer.Stats(kConfigId).handedOut, 1u);
}

TEST_F(Organizer, ManyThreadsQueryCallAndRelease) {
  auto service = AddConfigService(0);
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        void* handle = QueryConfig();
        // Failures are only counted here and are checked once, after the threads are joined.
        if (handle == nullptr || table->pfnCallFunc(table, handle, 3, nullptr, nullptr) != 0) ++failures;
        table->pfnReleaseInterface(table, handle);
        // Runs at rounds 0, 50, 100, 150, 200 and 250 of each thread, so a setting of another
        // service is written while queries and calls are under way.
        if (i % 50 == 0) organizer.SetRefusal(tarnref::EventService::kId, std::nullopt);
      }
    });
  // The counters are final only after every thread has ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  const tarnref::ServiceStats stats = organizer.Stats(kConfigId);
  // 8 threads of 300 rounds give 2400 queries, calls and releases; a lost update in any counter
  // would show as a smaller number.
  EXPECT_EQ(stats.handedOut, static_cast<uint32_t>(kThreads * kRounds));
  EXPECT_EQ(stats.releases, stats.handedOut);
  EXPECT_EQ(stats.calls, stats.handedOut);
  EXPECT_EQ(service->Calls().size(), static_cast<size_t>(kThreads * kRounds));
}

}  // namespace
