// The built program: it stops cleanly on SIGTERM (cache file and change index saved),
// and without the right to listen it says so and exits with its code.
#include <chrono>
#include <thread>

#include "onaccess/onaccess_fixture.h"

#ifndef RTS_ONACCESS_PROGRAM_PATH
#error "RTS_ONACCESS_PROGRAM_PATH names the built rtscache-onaccess"
#endif

namespace onaccesstest {
namespace {

namespace fs = std::filesystem;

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
  if (!WaitForFile(ready)) {
    platform::KillProcess(host);
    platform::WaitProcess(host, nullptr);
    FAIL() << "the program never watched the folder";
  }
  for (const std::string& line : Probe({"read", file})) EXPECT_EQ(line, "read " + file + " ok");
  ASSERT_TRUE(platform::AskProcessToStop(host));
  int exitCode = -1;
  ASSERT_TRUE(platform::WaitProcess(host, &exitCode));
  EXPECT_EQ(exitCode, rtsonaccess::kExitOk);
  EXPECT_GT(fs::file_size(work / "install" / "backup" / "30004" / "Cache.dat"), 0u);
  EXPECT_TRUE(fs::exists(work / "change-index.dat"));
}

TEST_F(OnAccessTest, WithoutTheRightToListenTheProgramSaysSoAndExits) {
  const char* setpriv = "/usr/bin/setpriv";
  if (!fs::exists(setpriv)) GTEST_SKIP() << "setpriv is not installed: no way to drop CAP_SYS_ADMIN";
  const fs::path work = m_scratch.Path() / "program-work";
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
