// The on-access host's service parts that need no kernel events: the notification
// protocol against a socket bound here, the manager's environment, and the state file
// as written and as --status reads it.
#include "rtscache_onaccess/onaccess_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_test_support.h"
#include "onaccess/notify_listener.h"
#include "platform/process.h"
#include "platform/service.h"
#include "rtscache_onaccess/onaccess_options.h"
#include "rtscache_onaccess/onaccess_state.h"

namespace onaccesstest {
namespace {

namespace fs = std::filesystem;

// An abstract name has no file in the folder to keep it apart, so the process id and the scratch
// folder's name go into it and two runs at once do not bind the same one. The path form lies
// inside the scratch folder and needs neither.
std::string SocketName(const hosttest::Scratch& scratch, bool abstract) {
  if (abstract)
    return "@rtscache-onaccess-test-" + std::to_string(::getpid()) + "-" + scratch.Path().filename().string();
  return (scratch.Path() / "notify.sock").string();
}

// The parameter is the `abstract` flag of SocketName: true for a name starting with "@", false for
// a socket file.
class NotifySocket : public ::testing::TestWithParam<bool> {};

// Both messages are sent before the first is received, so they wait together in the socket's
// queue. Two receives must then give exactly the two texts: the newline inside the first does not
// split it, and the second is not run on to it.
TEST_P(NotifySocket, EachNotificationArrivesAsOneDatagram) {
  hosttest::Scratch scratch;
  NotifyListener listener(SocketName(scratch, GetParam()));
  ASSERT_TRUE(listener.Bound()) << listener.Name();
  // The second member of the link is the watchdog interval in microseconds; 0 asks for no
  // keep-alives, which leaves Notify itself unaffected.
  platform::ServiceNotifier notifier({listener.Name(), 0});
  ASSERT_TRUE(notifier.Enabled());
  ASSERT_TRUE(notifier.Notify("READY=1\nSTATUS=watching"));
  ASSERT_TRUE(notifier.Notify("WATCHDOG=1"));
  EXPECT_EQ(listener.Receive(5000), "READY=1\nSTATUS=watching");
  EXPECT_EQ(listener.Receive(5000), "WATCHDOG=1");
}

INSTANTIATE_TEST_SUITE_P(Names, NotifySocket, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The suffix becomes part of the test's name, where gtest takes only
                           // letters, digits and underscores and wants each one different.
                           return std::string(info.param ? "Abstract" : "Path");
                         });

TEST(ServiceNotifier, WithoutAManagerNothingIsSent) {
  // An empty socket name is how a start without a manager looks: the notifier counts as disabled,
  // and Notify answers false instead of failing the caller.
  platform::ServiceNotifier notifier({"", 0});
  EXPECT_FALSE(notifier.Enabled());
  EXPECT_FALSE(notifier.Notify("READY=1"));
  // A socket nobody bound: the send fails, the host goes on.
  hosttest::Scratch scratch;
  platform::ServiceNotifier unbound({(scratch.Path() / "nobody.sock").string(), 0});
  EXPECT_FALSE(unbound.Notify("READY=1"));
}

// The environment the manager gives, and what the host makes of it.
struct EnvironmentCase {
  // Used as the test's name suffix, so it is letters only and unique in the table.
  const char* name;
  const char* socket;  // nullptr: unset
  const char* usec;    // nullptr: unset
  const char* pid;     // nullptr: unset; "self": this process
  // Empty when the variable is unset or holds an address the host does not use.
  const char* expectSocket;
  // In microseconds; 0 when no watchdog is asked of this process.
  uint64_t expectUs;
};

class ManagerEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

// Null has to mean a variable that is absent, not one that is empty, and setenv may not be given a
// null value. An existing value is overwritten, so what the test run itself inherited does not
// leak into a case.
void SetOrUnset(const char* name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

TEST_P(ManagerEnvironment, IsReadAsTheProtocolSays) {
  const EnvironmentCase& c = GetParam();
  // Kept in a named local because the conditional below hands out a pointer into it.
  const std::string self = std::to_string(::getpid());
  SetOrUnset("NOTIFY_SOCKET", c.socket);
  SetOrUnset("WATCHDOG_USEC", c.usec);
  // The table cannot hold the process id, which is known only at run time, so "self" is replaced
  // here. Null is tested first, since a std::string cannot be built from it.
  SetOrUnset("WATCHDOG_PID", c.pid != nullptr && std::string(c.pid) == "self" ? self.c_str() : c.pid);
  const platform::ServiceManagerLink link = platform::ServiceManagerFromEnvironment();
  // The environment belongs to the whole process. It is cleared before the checks, so that later
  // tests in this binary do not find a socket or a watchdog of this case.
  for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) ::unsetenv(name);
  EXPECT_EQ(link.socket, c.expectSocket);
  EXPECT_EQ(link.watchdogUs, c.expectUs);
}

// The watchdog cases keep a good socket and vary only the interval or the process id, so a refused
// watchdog must leave the socket in use. 30000000 is 30 seconds. "30s" and "12x" begin with
// digits: a parser that stopped at the first letter would take them for 30 and 12, but the
// expected interval is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerEnvironment,
    ::testing::Values(EnvironmentCase{"Nothing", nullptr, nullptr, nullptr, "", 0},
                      EnvironmentCase{"Path", "/run/systemd/notify", nullptr, nullptr, "/run/systemd/notify", 0},
                      EnvironmentCase{"Abstract", "@notify", nullptr, nullptr, "@notify", 0},
                      EnvironmentCase{"RelativeIsNone", "notify", nullptr, nullptr, "", 0},
                      EnvironmentCase{"VsockIsNone", "vsock:2:1234", nullptr, nullptr, "", 0},
                      EnvironmentCase{"WatchdogForAnyone", "@n", "30000000", nullptr, "@n", 30000000},
                      EnvironmentCase{"WatchdogForThisProcess", "@n", "30000000", "self", "@n", 30000000},
                      EnvironmentCase{"WatchdogForAnother", "@n", "30000000", "1", "@n", 0},
                      EnvironmentCase{"WatchdogMalformed", "@n", "30s", nullptr, "@n", 0},
                      EnvironmentCase{"WatchdogPidMalformed", "@n", "30000000", "12x", "@n", 0}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return std::string(info.param.name); });

// A state that --status accepts as it stands: this process is alive and the update is now. The
// tests rely on how the figures fit together: 200 scans run and 600 spared give 600 / 800 = 75.0%,
// and the default answers are 4 + 5 + 6 = 15. Cases that need a bad state change one field of it.
rtsonaccess::OnAccessState SampleState() {
  rtsonaccess::OnAccessState state;
  state.pid = platform::CurrentProcessId();
  state.startedUnix = rtsonaccess::UnixNow() - 3600;
  state.updatedUnix = rtsonaccess::UnixNow();
  state.intervalSeconds = 2;
  state.events = 1000;
  state.opens = 900;
  state.asked = 800;
  state.scansRun = 200;
  state.scansSpared = 600;
  state.denied = 3;
  state.found = 2;
  state.lastFound = {{"/srv/eicar.com", "Eicar-Test-Signature.UNOFFICIAL"}, {"/srv/b", "Other"}};
  state.byDeadline = 4;
  state.byOverload = 5;
  state.byError = 6;
  state.overflows = 7;
  state.queueDepth = 8;
  state.deepestQueue = 9;
  state.slowestAnswerUs = 12345;
  return state;
}

TEST(StateFile, IsWrittenForTheOwnerOnlyAndReadBackWhole) {
  hosttest::Scratch scratch;
  const fs::path path = scratch.Path() / "onaccess-state.json";
  const rtsonaccess::OnAccessState state = SampleState();
  ASSERT_TRUE(rtsonaccess::WriteState(path.u16string(), state));
  // The mask leaves the nine read, write and execute bits, which must come to 0600: nothing for
  // group or others.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::string text;
  ASSERT_EQ(platform::ReadOwnFile(path.u16string(), 1 << 16, &text), platform::OwnFileRead::kOk);
  rtsonaccess::OnAccessState back;
  std::string error;
  ASSERT_TRUE(rtsonaccess::ParseState(text, &back, &error)) << error;
  // Comparing the two JSON texts covers each field that StateJson writes without naming them here.
  // A field missing from StateJson itself would not show, so a few values are checked directly
  // below.
  EXPECT_EQ(rtsonaccess::StateJson(back), rtsonaccess::StateJson(state));
  EXPECT_EQ(back.found, 2u);
  ASSERT_EQ(back.lastFound.size(), 2u);
  EXPECT_EQ(back.lastFound[0].name, "Eicar-Test-Signature.UNOFFICIAL");
  EXPECT_DOUBLE_EQ(back.HitRate(), 0.75);
  // Rewritten: the new content in place, no temporary name left beside it.
  rtsonaccess::OnAccessState later = state;
  later.events = 2000;
  ASSERT_TRUE(rtsonaccess::WriteState(path.u16string(), later));
  ASSERT_EQ(platform::ReadOwnFile(path.u16string(), 1 << 16, &text), platform::OwnFileRead::kOk);
  ASSERT_TRUE(rtsonaccess::ParseState(text, &back, &error)) << error;
  EXPECT_EQ(back.events, 2000u);
  // Counts the entries of the scratch folder, where the state file must be the only one; a
  // temporary file left by either write would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
}

// The texts fail at different depths: no JSON at all, JSON that is not an object, an object with
// fields missing, and one whose pid is negative besides. Each refusal must also come with a reason
// in `error`.
TEST(StateFile, AFieldMissingOrOfTheWrongKindIsRefused) {
  for (const std::string& text : {std::string("not json"), std::string("[1,2]"), std::string("{\"pid\": 1}"),
                                  std::string("{\"pid\": -1, \"started\": 1}")}) {
    rtsonaccess::OnAccessState state;
    std::string error;
    EXPECT_FALSE(rtsonaccess::ParseState(text, &state, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

// The id of a process that ran and is gone.
int64_t GonePid() {
  const platform::ProcessId child = platform::StartProcess("/bin/true", {});
  int exitCode = -1;
  // The wait also reaps the child. Until then an ended process remains as a zombie and its id is
  // still taken.
  platform::WaitProcess(child, &exitCode);
  return child;
}

struct StatusCase {
  const char* name;
  // Gets the path where the state file belongs, in a work folder that already exists; it may put
  // anything there, or nothing.
  std::function<void(const fs::path& file)> prepare;
  int code;
  const char* says;  // on out for kExitOk, on err otherwise
};

class Status : public ::testing::TestWithParam<StatusCase> {};

// A failed ASSERT returns from this helper only: the test is marked failed, but the `prepare` that
// called it goes on.
void Write(const fs::path& file, const rtsonaccess::OnAccessState& state) {
  ASSERT_TRUE(rtsonaccess::WriteState(file.u16string(), state));
}

TEST_P(Status, TellsALiveHostFromNoneAndFromAStaleOne) {
  const StatusCase& c = GetParam();
  hosttest::Scratch scratch;
  const fs::path work = scratch.Path() / "work";
  // Made before `prepare` runs, so that in the "Missing" case only the file is absent, not its
  // folder.
  fs::create_directories(work);
  c.prepare(work / "onaccess-state.json");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(rtsonaccess::PrintStatus(work.u16string(), rtsonaccess::UnixNow(), out, err), c.code) << err.str();
  const std::string said = c.code == rtsonaccess::kExitOk ? out.str() : err.str();
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  if (c.code != rtsonaccess::kExitOk) {
    // A refusal leaves standard output empty, so no figures from a stale or foreign file can be
    // read as a report.
    EXPECT_EQ(out.str(), "");
  }
}

// Each refusal is checked by its wording as well as its code, because they all share kExitNoState
// and the code alone would not show which check fired.
INSTANTIATE_TEST_SUITE_P(
    Cases, Status,
    ::testing::Values(StatusCase{"Fresh", [](const fs::path& file) { Write(file, SampleState()); },
                                 rtsonaccess::kExitOk, "scans spared         600 (hit rate 75.0%)"},
                      StatusCase{"FreshSaysTheDefaultAnswers", [](const fs::path& file) { Write(file, SampleState()); },
                                 rtsonaccess::kExitOk, "by default           15 (deadline 4, overload 5, error 6)"},
                      StatusCase{"Missing", [](const fs::path&) {}, rtsonaccess::kExitNoState, "does not exist"},
                      StatusCase{"Stale",
                                 [](const fs::path& file) {
                                   rtsonaccess::OnAccessState state = SampleState();
                                   // Thirty times the 2 second interval in the file. The pid still
                                   // names a live process, so the age alone has to give the
                                   // refusal.
                                   state.updatedUnix -= 60;
                                   Write(file, state);
                                 },
                                 rtsonaccess::kExitNoState, "is stale: last rewritten 60 s ago"},
                      StatusCase{"HostGone",
                                 [](const fs::path& file) {
                                   rtsonaccess::OnAccessState state = SampleState();
                                   // The update time stays fresh here, so only the look at the
                                   // process can tell that the host has ended.
                                   state.pid = GonePid();
                                   Write(file, state);
                                 },
                                 rtsonaccess::kExitNoState, "is gone"},
                      StatusCase{"NotAStateFile",
                                 [](const fs::path& file) { hosttest::WriteFile(file, "{\"pid\": 1}"); },
                                 rtsonaccess::kExitNoState, "is no state file"},
                      StatusCase{"ALinkIsNotFollowed",
                                 [](const fs::path& file) {
                                   // The target is a state file that would pass on its own, which
                                   // leaves the link as the one ground for refusal.
                                   Write(file.parent_path() / "elsewhere.json", SampleState());
                                   fs::create_symlink(file.parent_path() / "elsewhere.json", file);
                                 },
                                 rtsonaccess::kExitNoState, "is not a regular file"},
                      StatusCase{"AFifoDoesNotBlock",
                                 [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                                 rtsonaccess::kExitNoState, "is not a regular file"},
                      StatusCase{"AnotherUsersFileIsNotTrusted",
                                 [](const fs::path& file) {
                                   Write(file, SampleState());
                                   // Root may give it away; another user cannot, and then the case is moot.
                                   if (::chown(file.c_str(), 65534, 65534) != 0)
                                     GTEST_SKIP() << "chown refused: not root";
                                 },
                                 rtsonaccess::kExitNoState, "belongs to another user"},
                      StatusCase{"ATooLargeFileIsNotRead",
                                 [](const fs::path& file) { hosttest::WriteFile(file, std::string(1 << 20, ' ')); },
                                 rtsonaccess::kExitNoState, "onaccess-state.json: File too large"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// The service's own clock: the state file at Ready, READY=1 with a status, and the
// watchdog only when asked for.
TEST(OnAccessService, ReadyWritesTheStateFileAndTellsTheManager) {
  hosttest::Scratch scratch;
  NotifyListener listener(SocketName(scratch, true));
  ASSERT_TRUE(listener.Bound());
  const fs::path file = scratch.Path() / "onaccess-state.json";
  rtsonaccess::OnAccessService service({listener.Name(), 0}, file.u16string(), 2);
  // Constructing the service writes nothing: a state file appears only with Ready, so its presence
  // means the host got that far.
  EXPECT_FALSE(fs::exists(file));
  rtsonaccess::OnAccessState counts = SampleState();
  service.Ready(counts);
  EXPECT_FALSE(service.StateFailed());
  const std::string ready = listener.Receive(5000);
  // rfind with position 0 tests for a prefix, so more text may follow. The figures come from
  // `counts`: 600 of 800 spared is 75.0%, and 15 is the sum of the deadline, overload and error
  // answers.
  EXPECT_EQ(ready.rfind("READY=1\nSTATUS=900 opens, 200 scanned, 600 spared (75.0%), 3 denied, 15 by default", 0), 0u)
      << ready;
  std::ostringstream out;
  std::ostringstream err;
  // Reads back what Ready wrote. This works because the file has the name PrintStatus looks for in
  // the folder, and its pid is this running process.
  EXPECT_EQ(rtsonaccess::PrintStatus(scratch.Path().u16string(), rtsonaccess::UnixNow(), out, err),
            rtsonaccess::kExitOk)
      << err.str();
  // No watchdog asked for: the next tick is the state file's, within its interval.
  const int next = service.Tick(counts);
  // Tick returns the milliseconds until it is next due. Zero would make a caller that sleeps for
  // that long spin, and more than 2000 would miss the 2 second rewrite.
  EXPECT_GT(next, 0);
  EXPECT_LE(next, 2000);
  service.Stopping(counts);
  EXPECT_TRUE(listener.WaitFor("STOPPING=1", 5000));
}

}  // namespace
}  // namespace onaccesstest
