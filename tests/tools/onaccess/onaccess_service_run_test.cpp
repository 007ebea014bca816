// The on-access host as a service, on a private tmpfs: the manager told of readiness
// only once the plug-in answers and the folders are watched, kept alive by the watchdog
// and told of the stop; the state file kept; the summary as JSON and in the history.
#include <nlohmann/json.hpp>

#include "onaccess/notify_listener.h"
#include "onaccess/onaccess_fixture.h"
#include "platform/service.h"
#include "rtscache_host/scan_engine.h"
#include "rtscache_onaccess/onaccess_service.h"
#include "rtscache_onaccess/onaccess_state.h"

namespace onaccesstest {
namespace {

namespace fs = std::filesystem;

std::string AbstractName(const hosttest::Scratch& scratch) {
  return "@rtscache-onaccess-run-" + std::to_string(::getpid()) + "-" + scratch.Path().filename().string();
}

// The state file once it shows at least `denied` refusals; false when it did not within
// ten seconds (it is rewritten every second here).
bool WaitForState(const fs::path& file, uint64_t denied, rtsonaccess::OnAccessState* state) {
  for (int i = 0; i < 1000; ++i) {
    std::string text;
    std::string error;
    if (platform::ReadOwnFile(file.u16string(), 1 << 16, &text) == platform::OwnFileRead::kOk &&
        rtsonaccess::ParseState(text, state, &error) && state->denied >= denied) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(OnAccessTest, TheManagerIsToldReadyKeptAliveAndToldOfTheStop) {
  NotifyListener listener(AbstractName(m_scratch));
  ASSERT_TRUE(listener.Bound());
  m_serviceManager = {listener.Name(), 200 * 1000};  // a keep-alive every 100 ms
  m_options.stateSeconds = 1;
  const std::string infected = Path("infected");
  hosttest::WriteFile(infected, rtshost::kTestSignature);
  StartHost();

  // READY=1 comes first, and then the folders are watched: the file is refused.
  const std::string first = listener.Receive(10000);
  EXPECT_EQ(first.rfind("READY=1\nSTATUS=", 0), 0u) << first;
  const std::vector<std::string> lines = Probe({"read", infected});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "read " + infected + " error " + std::to_string(EPERM));
  EXPECT_TRUE(listener.WaitFor("WATCHDOG=1", 10000));
  EXPECT_TRUE(listener.WaitFor("WATCHDOG=1", 10000));

  const fs::path stateFile = fs::path(m_options.host.work) / "onaccess-state.json";
  rtsonaccess::OnAccessState state;
  ASSERT_TRUE(WaitForState(stateFile, 1, &state));
  EXPECT_EQ(state.pid, static_cast<int64_t>(platform::CurrentProcessId()));
  EXPECT_EQ(state.scansRun, 1u);
  EXPECT_EQ(state.intervalSeconds, 1u);
  EXPECT_EQ(fs::status(stateFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(rtsonaccess::PrintStatus(m_options.host.work, rtsonaccess::UnixNow(), out, err), rtsonaccess::kExitOk)
      << err.str();
  EXPECT_NE(out.str().find("\n  denied               1\n"), std::string::npos) << out.str();

  StopHost();
  EXPECT_EQ(m_exitCode, rtsonaccess::kExitOk) << m_err.str();
  EXPECT_TRUE(listener.WaitFor("STOPPING=1", 10000));
  // Nothing after the stop: no keep-alive of a host that is saving and going.
  EXPECT_EQ(listener.Receive(0), "");
}

// EICAR, with a signature file the test writes: refused on open and on exec, named on
// stderr, in the state file and in the summary, and never recorded clean, so every open
// is a scan again while a clean file beside it is spared.
TEST_F(OnAccessTest, EicarIsRefusedOnOpenAndOnExecNamedAndScannedAgainEveryTime) {
  if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
  m_options.host.engine.database = hosttest::WriteSignatureFolder(m_scratch.Path() / "db").u16string();
  m_options.stateSeconds = 1;
  const std::string eicar = Path("eicar.com");
  const std::string clean = Path("clean.sh");
  hosttest::WriteFile(eicar, hosttest::Eicar() + "\n");
  hosttest::WriteFile(clean, "#!/bin/sh\nexit 0\n");
  for (const std::string& file : {eicar, clean}) fs::permissions(file, fs::perms::owner_all | fs::perms::group_read);
  hosttest::WaitForFileClock(m_watched);
  StartHost();

  const std::string refused = " error " + std::to_string(EPERM);
  const std::vector<std::string> lines =
      Probe({"read", eicar, "exec", eicar, "read", clean, "exec", clean, "read", clean, "read", eicar});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "read " + eicar + refused);
  EXPECT_EQ(lines[1], "exec " + eicar + refused);
  EXPECT_EQ(lines[2], "read " + clean + " ok");
  EXPECT_EQ(lines[3], "exec " + clean + " ok");
  EXPECT_EQ(lines[4], "read " + clean + " ok");
  EXPECT_EQ(lines[5], "read " + eicar + refused);

  const std::string foundLine = eicar + ": Eicar-Test-Signature.UNOFFICIAL FOUND";
  const fs::path stateFile = fs::path(m_options.host.work) / "onaccess-state.json";
  rtsonaccess::OnAccessState state;
  ASSERT_TRUE(WaitForState(stateFile, 3, &state));
  EXPECT_EQ(state.found, 3u);
  ASSERT_FALSE(state.lastFound.empty());
  EXPECT_EQ(rtshost::FoundLine(state.lastFound.back()), foundLine);
  std::ostringstream status;
  std::ostringstream statusErr;
  EXPECT_EQ(rtsonaccess::PrintStatus(m_options.host.work, rtsonaccess::UnixNow(), status, statusErr),
            rtsonaccess::kExitOk);
  EXPECT_NE(status.str().find(foundLine), std::string::npos) << status.str();

  const std::string summary = StopHost();
  EXPECT_EQ(m_exitCode, rtsonaccess::kExitOk) << m_err.str();
  EXPECT_EQ(SummaryNumber(summary, "files found"), 3) << summary;
  EXPECT_EQ(SummaryNumber(summary, "denied"), 3) << summary;
  // Three scans of EICAR (none spared) and one of the clean file, whose later opens were.
  EXPECT_EQ(SummaryNumber(summary, "scans run"), 4) << summary;
  EXPECT_GE(SummaryNumber(summary, "scans spared"), 2) << summary;
  EXPECT_NE(m_err.str().find("rtscache-onaccess: " + foundLine + ", the open refused\n"), std::string::npos)
      << m_err.str();
}

// A database that does not load is said at once, and no open is judged clean under it:
// each gets the default answer (here: refused) and is scanned again.
TEST_F(OnAccessTest, ADatabaseThatDoesNotLoadIsSaidAndNoOpenIsJudgedClean) {
  if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
  m_options.host.engine.database = (m_scratch.Path() / "no-such-database").u16string();
  m_options.failClosed = true;
  const std::string file = Path("plain.txt");
  hosttest::WriteFile(file, "nothing here\n");
  hosttest::WaitForFileClock(m_watched);
  StartHost();
  const std::string refused = " error " + std::to_string(EPERM);
  EXPECT_EQ(Probe({"read", file, "read", file}),
            (std::vector<std::string>{"read " + file + refused, "read " + file + refused}));
  const std::string summary = StopHost();
  EXPECT_EQ(SummaryDetail(summary, "not judged", "engine errors"), 2) << summary;
  EXPECT_EQ(SummaryNumber(summary, "scans spared"), 0) << summary;
  EXPECT_NE(summary.find("NOT LOADED"), std::string::npos) << summary;
  EXPECT_NE(m_err.str().find("rtscache-onaccess: the scan engine did not load: "), std::string::npos) << m_err.str();
}

TEST_F(OnAccessTest, APlugInThatDoesNotStartIsNeverReported) {
  NotifyListener listener(AbstractName(m_scratch));
  ASSERT_TRUE(listener.Bound());
  m_serviceManager = {listener.Name(), 200 * 1000};
  m_options.host.plugin = (m_scratch.Path() / "no-such-plugin.so").u16string();
  StartHost();
  StopHost();
  EXPECT_EQ(m_exitCode, rtsonaccess::kExitPlugin) << m_err.str();
  EXPECT_EQ(listener.Receive(0), "");
  EXPECT_FALSE(fs::exists(fs::path(m_options.host.work) / "onaccess-state.json"));
}

// Workers that make no progress while opens wait hold the keep-alive back; once they go
// on, it comes again.
TEST_F(OnAccessTest, TheWatchdogIsKeptOnlyWhileTheWorkersMakeProgress) {
  NotifyListener listener(AbstractName(m_scratch));
  ASSERT_TRUE(listener.Bound());
  m_serviceManager = {listener.Name(), 200 * 1000};  // a keep-alive due every 100 ms
  m_options.stateSeconds = 1;
  std::mutex mutex;
  std::condition_variable changed;
  bool held = true;
  int inScan = 0;
  m_beforeScan = [&](const std::u16string&) {
    std::unique_lock<std::mutex> lock(mutex);
    ++inScan;
    changed.notify_all();
    changed.wait(lock, [&] { return !held; });
  };
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(Path("held-" + std::to_string(i)));
    hosttest::WriteFile(files.back(), "held " + std::to_string(i));
  }
  StartHost();
  EXPECT_TRUE(listener.WaitFor("WATCHDOG=1", 10000));
  // Both workers stuck in a scan, the third open queued behind them.
  std::vector<std::thread> openers;
  for (const std::string& file : files) openers.emplace_back([this, file] { Probe({"read", file}); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inScan == 2; }));
  }
  // Three state rewrites (a second apart), some ten keep-alives due between each: none
  // is sent after the second (the first look may have come before the third open
  // waited).
  int statuses = 0;
  int keptAlive = 0;
  for (int i = 0; i < 1000 && statuses < 3; ++i) {
    const std::string message = listener.Receive(10000);
    if (message.empty()) break;
    if (message.rfind("STATUS=", 0) == 0) ++statuses;
    if (message == "WATCHDOG=1" && statuses >= 2) ++keptAlive;
  }
  EXPECT_EQ(statuses, 3);
  EXPECT_EQ(keptAlive, 0);
  {
    std::lock_guard<std::mutex> guard(mutex);
    held = false;
    changed.notify_all();
  }
  for (std::thread& opener : openers) opener.join();
  EXPECT_TRUE(listener.WaitFor("WATCHDOG=1", 10000));
  const std::string summary = StopHost();
  EXPECT_EQ(m_exitCode, rtsonaccess::kExitOk) << m_err.str();
  EXPECT_NE(summary.find("watchdog held back: the reader or the workers made no progress"), std::string::npos)
      << summary;
}

TEST_F(OnAccessTest, JsonPrintsTheSummaryAloneAndTheHistoryKeepsIt) {
  m_options.host.json = true;
  const std::string file = Path("clean");
  hosttest::WriteFile(file, "nothing to see");
  hosttest::WaitForFileClock(m_watched);
  StartHost();
  for (const std::string& line : Probe({"read", file, "read", file})) EXPECT_EQ(line, "read " + file + " ok");
  const std::string out = StopHost();
  EXPECT_EQ(m_exitCode, rtsonaccess::kExitOk) << m_err.str();

  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // one line, nothing else
  const nlohmann::json summary = nlohmann::json::parse(out);
  EXPECT_EQ(summary["program"], "rtscache-onaccess");
  EXPECT_EQ(summary["scans_run"], 1);
  EXPECT_EQ(summary["scans_spared"], 1);
  EXPECT_EQ(summary["files_asked"], 2);
  EXPECT_DOUBLE_EQ(summary["hit_rate"].get<double>(), 0.5);
  EXPECT_EQ(summary["denied"], 0);
  EXPECT_EQ(summary["save_ok"], true);
  EXPECT_EQ(summary["exit_code"], rtsonaccess::kExitOk);
  EXPECT_GT(summary["cache_file_bytes"].get<int64_t>(), 0);
  // The header went to standard error.
  EXPECT_NE(m_err.str().find("  watching    "), std::string::npos) << m_err.str();

  std::ifstream history(fs::path(m_options.host.work) / "history.jsonl");
  std::string last;
  for (std::string line; std::getline(history, line);) last = line;
  EXPECT_EQ(last + "\n", out);
}

}  // namespace
}  // namespace onaccesstest
