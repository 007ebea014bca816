// The built program: it stops cleanly on SIGTERM (cache file and change index saved),
// and without the right to listen it says so and exits with its code.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "onaccess/notify_listener.h"
#include "onaccess/onaccess_fixture.h"

#ifndef RTS_ONACCESS_PROGRAM_PATH
#error "RTS_ONACCESS_PROGRAM_PATH names the built rtscache-onaccess"
#endif

namespace onaccesstest {
namespace {

namespace fs = std::filesystem;

// Looks up to 3000 times, 10 ms apart, so it gives up after about 30 seconds. It tells only that
// the file exists, not that its content is complete.
bool WaitForFile(const fs::path& path) {
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(OnAccessTest, TheProgramStopsCleanlyOnSigterm) {
  const std::string file = Path("kept");
  hosttest::WriteFile(file, "recorded clean");
  hosttest::WaitForFileClock(m_watched);
  const fs::path work = m_scratch.Path() / "program-work";
  const fs::path ready = m_scratch.Path() / "ready";
  const platform::ProcessId host = platform::StartProcess(
      RTS_ONACCESS_PROGRAM_PATH,
      {"--no-progress", "--work", work.string(), "--ready-file", ready.string(), m_watched.string()});
  ASSERT_NE(host, platform::kNoProcess);
  // StartProcess returns before the folder is watched, and an open made too early would not reach
  // the host. On a timeout the process is killed and waited for first, because FAIL leaves the
  // test at once and would leave it running.
  if (!WaitForFile(ready)) {
    platform::KillProcess(host);
    platform::WaitProcess(host, nullptr);
    FAIL() << "the program never watched the folder";
  }
  for (const std::string& line : Probe({"read", file})) EXPECT_EQ(line, "read " + file + " ok");
  ASSERT_TRUE(platform::AskProcessToStop(host));
  int exitCode = -1;
  // The saved files are looked at only after the exit, since they are written while the program
  // stops.
  ASSERT_TRUE(platform::WaitProcess(host, &exitCode));
  EXPECT_EQ(exitCode, rtsonaccess::kExitOk);
  // file_size throws if the file is missing, so this fails for an absent cache file as well as for
  // an empty one.
  EXPECT_GT(fs::file_size(work / "install" / "backup" / "30004" / "Cache.dat"), 0u);
  EXPECT_TRUE(fs::exists(work / "change-index.dat"));
}

// --status through the program: its output and exit code while the host runs and after.
int ProgramStatus(const fs::path& work, const fs::path& results, std::string* said) {
  // The quotes keep a path with spaces in one piece; a path must not hold a single quote itself.
  // Both output streams go to the results file, so errors can be searched too.
  const std::string command = std::string("'") + RTS_ONACCESS_PROGRAM_PATH + "' --status --work '" + work.string() +
                              "' > '" + results.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(results);
  // assign replaces what an earlier call left, so one string can serve several calls.
  said->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // std::system returns a wait status, not the exit code. -1 stands for a shell that did not exit
  // normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OnAccessTest, UnderAServiceManagerTheProgramReportsReadyAndStopping) {
  // A path socket, as systemd's own /run/systemd/notify, named through the environment.
  NotifyListener listener((m_scratch.Path() / "notify").string());
  ASSERT_TRUE(listener.Bound());
  ::setenv("NOTIFY_SOCKET", listener.Name().c_str(), 1);
  ::setenv("WATCHDOG_USEC", "200000", 1);
  const fs::path work = m_scratch.Path() / "program-work";
  // The child inherits the environment as it is at this call. The variables are set just before
  // and removed just after, so the --status runs below do not take themselves for the service.
  const platform::ProcessId host =
      platform::StartProcess(RTS_ONACCESS_PROGRAM_PATH, {"--no-progress", "--work", work.string(), m_watched.string()});
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("WATCHDOG_USEC");
  ASSERT_NE(host, platform::kNoProcess);
  // The outcomes are kept and checked only once the host has been stopped and waited for, so no
  // early return leaves it running.
  const bool ready = listener.WaitFor("READY=1", 10000);
  const bool alive = ready && listener.WaitFor("WATCHDOG=1", 10000);
  std::string said;
  // Must come before the stop: the state has to name a live host, under the pid StartProcess
  // returned.
  const int running = ProgramStatus(work, m_scratch.Path() / "status.txt", &said);
  platform::AskProcessToStop(host);
  int exitCode = -1;
  ASSERT_TRUE(platform::WaitProcess(host, &exitCode));
  EXPECT_TRUE(ready);
  EXPECT_TRUE(alive);
  EXPECT_EQ(exitCode, rtsonaccess::kExitOk);
  EXPECT_TRUE(listener.WaitFor("STOPPING=1", 10000));
  EXPECT_EQ(running, rtsonaccess::kExitOk) << said;
  EXPECT_NE(said.find("running as pid " + std::to_string(host) + " since "), std::string::npos) << said;
  // Gone now: its last state is still there, and said to be a dead host's.
  EXPECT_EQ(ProgramStatus(work, m_scratch.Path() / "status.txt", &said), rtsonaccess::kExitNoState) << said;
  EXPECT_NE(said.find("(pid " + std::to_string(host) + ") is gone"), std::string::npos) << said;
}

TEST_F(OnAccessTest, WithoutTheRightToListenTheProgramSaysSoAndExits) {
  const char* setpriv = "/usr/bin/setpriv";
  if (!fs::exists(setpriv)) GTEST_SKIP() << "setpriv is not installed: no way to drop CAP_SYS_ADMIN";
  const fs::path work = m_scratch.Path() / "program-work";
  // setpriv takes CAP_SYS_ADMIN out of the bounding and inheritable sets, so that even root does
  // not regain it at the exec. It then runs the program in its own process, so the exit code
  // waited for is the program's.
  const platform::ProcessId host =
      platform::StartProcess(setpriv, {"--bounding-set=-sys_admin", "--inh-caps=-sys_admin", RTS_ONACCESS_PROGRAM_PATH,
                                       "--no-progress", "--work", work.string(), m_watched.string()});
  ASSERT_NE(host, platform::kNoProcess);
  int exitCode = -1;
  ASSERT_TRUE(platform::WaitProcess(host, &exitCode));
  EXPECT_EQ(exitCode, rtsonaccess::kExitNotPermitted);
}

}  // namespace
}  // namespace onaccesstest
