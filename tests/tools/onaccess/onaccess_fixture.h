// Runs the on-access host in-process on a private tmpfs and opens files from child
// processes. The host never waits on its own process, so the test's own opens and
// writes go through at once (its writes are still reported) and only the children's
// opens are decided. Skips, with the reason, where the kernel refuses a fanotify group
// or the mount.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_test_support.h"
#include "platform/access_events.h"
#include "platform/daemon_signals.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/text.h"
#include "rtscache_onaccess/onaccess_options.h"
#include "rtscache_onaccess/onaccess_session.h"

#ifndef RTS_ONACCESS_PROBE_PATH
#error "RTS_ONACCESS_PROBE_PATH names the built probe program"
#endif

namespace onaccesstest {

// A reason to skip when this kernel (or this process) cannot have a fanotify group;
// empty when it can.
inline std::string WhyNoAccessEvents() {
  platform::AccessEvents probe;
  const platform::Status opened = probe.Open();
  switch (opened.Code()) {
    case platform::StatusCode::kOk:
      return std::string();
    case platform::StatusCode::kNoAccess:
      return "fanotify_init refused: the test lacks CAP_SYS_ADMIN";
    case platform::StatusCode::kNotSupported:
      return "fanotify_init refused: the kernel has no fanotify permission events";
    default:
      return "fanotify_init failed: " + platform::Utf16ToUtf8(opened.Text());
  }
}

// A private tmpfs under a fresh folder, unmounted with the object (lazily, so that a
// file still open cannot keep it).
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::filesystem::path& at) : m_path(at) {
    std::filesystem::create_directories(m_path);
    const std::string command = "mount -t tmpfs -o size=64m,mode=0755 rtscache-onaccess-test '" + m_path.string() + "'";
    m_mounted = std::system(command.c_str()) == 0;
  }
  ~TmpfsMount() {
    if (m_mounted && std::system(("umount -l '" + m_path.string() + "'").c_str()) != 0) {
      ADD_FAILURE() << "the tmpfs at " << m_path << " stays mounted";
    }
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool Mounted() const { return m_mounted; }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
  bool m_mounted = false;
};

// The number after a summary line's label, or -1.
// A file's whole text (a log, the state file); empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline long long SummaryNumber(const std::string& summary, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(summary, match, std::regex("\n  " + label + " +([0-9]+)"))) return -1;
  return std::stoll(match[1]);
}

// The number before a word inside a summary line, e.g. ("by default", "deadline").
inline long long SummaryDetail(const std::string& summary, const std::string& label, const std::string& detail) {
  std::smatch match;
  if (!std::regex_search(summary, match, std::regex("\n  " + label + " [^\n]*" + detail + " ([0-9]+)"))) return -1;
  return std::stoll(match[1]);
}

class OnAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = WhyNoAccessEvents();
    if (!why.empty()) GTEST_SKIP() << why;
    m_mount = std::make_unique<TmpfsMount>(m_scratch.Path() / "mnt");
    if (!m_mount->Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    m_watched = m_mount->Path() / "watched";
    std::filesystem::create_directories(m_watched);
    m_options.host.roots = {m_watched.u16string()};
    m_options.host.work = (m_scratch.Path() / "work").u16string();
    m_options.host.plugin = platform::Utf8ToUtf16(RTS_PLUGIN_PATH);
    m_options.host.progress = false;
    m_options.host.threads = 2;
    m_options.deadlineMs = 20000;
    if (m_options.host.engine.kind == rtshost::EngineKind::kClamav)
      m_options.host.engine.database = platform::Utf8ToUtf16(RTS_TEST_SIGNATURES);
  }

  // The host stops before the mount goes: a waiting open is never left behind.
  void TearDown() override {
    StopHost();
    m_mount.reset();
  }

  // Starts the host on a thread; returns once the folders are watched.
  void StartHost() {
    m_stop = false;
    m_watching = false;
    m_host = std::thread([this] {
      rtsonaccess::OnAccessEnvironment environment;
      environment.waitForSignal = [this](int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_stop || m_woken || !m_signals.empty(); });
        m_woken = false;
        platform::TakenSignal taken;
        if (!m_signals.empty()) {
          taken.number = m_signals.front();
          m_signals.pop_front();
        } else if (m_stop) {
          taken.number = platform::kSignalTerminate;
        }
        taken.meaning =
            taken.number == 0 ? platform::DaemonSignal::kNone : platform::DaemonSignals::MeaningOf(taken.number);
        return taken;
      };
      environment.wake = [this] {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_woken = true;
        m_changed.notify_all();
      };
      environment.onWatching = [this] {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_watching = true;
        m_changed.notify_all();
      };
      environment.beforeScanForTest = m_beforeScan;
      environment.serviceManager = m_serviceManager;
      environment.signatures = platform::Utf8ToUtf16(RTS_TEST_SIGNATURES);
      environment.systemDatabase = m_systemDatabase.u16string();
      m_exitCode = rtsonaccess::RunOnAccess(m_options, environment, m_out, m_err);
      std::lock_guard<std::mutex> guard(m_mutex);
      m_watching = true;  // also when it gave up before watching
      m_changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_watching; });
  }

  // As if the signal had come to the program: the host's main loop takes it.
  void SendSignal(int number) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signals.push_back(number);
    m_changed.notify_all();
  }

  // Stops the host and returns its summary (standard output).
  std::string StopHost() {
    if (!m_host.joinable()) return m_out.str();
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_stop = true;
      m_changed.notify_all();
    }
    m_host.join();
    return m_out.str();
  }

  // Runs the probe with the steps; returns its result lines.
  std::vector<std::string> Probe(const std::vector<std::string>& steps) {
    const std::filesystem::path results = m_scratch.Path() / ("probe-" + std::to_string(m_probes++) + ".txt");
    std::vector<std::string> arguments{results.string()};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    const platform::ProcessId child = platform::StartProcess(RTS_ONACCESS_PROBE_PATH, arguments);
    EXPECT_NE(child, platform::kNoProcess);
    int exitCode = -1;
    EXPECT_TRUE(platform::WaitProcess(child, &exitCode));
    EXPECT_EQ(exitCode, 0);
    std::vector<std::string> lines;
    std::ifstream in(results);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string Path(const std::string& name) const { return (m_watched / name).string(); }

  hosttest::Scratch m_scratch;
  std::filesystem::path m_systemDatabase;  // stands for libclamav's folder when not empty
  std::unique_ptr<TmpfsMount> m_mount;
  std::filesystem::path m_watched;
  rtsonaccess::OnAccessOptions m_options;
  rtsonaccess::BeforeScanHook m_beforeScan;
  platform::ServiceManagerLink m_serviceManager;  // none unless a test binds one
  std::ostringstream m_out;
  std::ostringstream m_err;
  int m_exitCode = -1;

 private:
  std::thread m_host;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stop = false;        // GUARDED_BY(m_mutex)
  bool m_watching = false;    // GUARDED_BY(m_mutex)
  bool m_woken = false;       // GUARDED_BY(m_mutex)
  std::deque<int> m_signals;  // GUARDED_BY(m_mutex)
  std::atomic<int> m_probes{0};
};

}  // namespace onaccesstest
