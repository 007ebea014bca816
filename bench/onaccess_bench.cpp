// What an open costs a process when the on-access host watches the file system.
//
// Every benchmark opens and closes (fopen, fclose) files of one folder on a private
// tmpfs, round robin, each thread from its own place in the list:
//   - BM_OpenCloseNoListener: nobody listens.
//   - BM_OpenCloseFloor: a fanotify group marks the mount and allows every open at
//     once, doing nothing else: the round trip through the kernel and back.
//   - BM_OpenCloseOnAccess: the built rtscache-onaccess (a process of its own, so this
//     one's opens are decided) watches the folder; every file was opened once before,
//     so every open is answered from the cache.
//   - BM_OpenCloseOnAccessIgnoreMarks: the same with --ignore-marks: after the first
//     "no scan" the kernel lets the file's opens through without asking.
//   - BM_OpenCloseOnAccessScan: every open is the first of a file written before the
//     host started, so every open waits for a scan (the engine loaded beforehand).
// RTS_ONACCESS_BENCH_ARGS adds options to the host's command line, split at spaces (for
// example "-d DB --tempdir /dev/shm/t" for libclamav with a generated database).
// Needs root (mount, fanotify); prints why and runs nothing otherwise.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/access_events.h"
#include "platform/process.h"
#include "platform/text.h"

#ifndef RTS_ONACCESS_PROGRAM_PATH
#error "RTS_ONACCESS_PROGRAM_PATH names the built rtscache-onaccess"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr int kFreshFiles = 1000;

fs::path g_root;     // the scratch folder
fs::path g_mount;    // the tmpfs
fs::path g_watched;  // the folder opened in
std::vector<std::string> g_files;
std::vector<std::string> g_fresh;  // files no host has seen, each opened once
int g_freshRound = 0;

void OpenCloseLoop(benchmark::State& state) {
  size_t next = static_cast<size_t>(state.thread_index()) * 97 % g_files.size();
  for (auto _ : state) {
    std::FILE* file = std::fopen(g_files[next].c_str(), "rb");
    if (file == nullptr) {
      state.SkipWithError("an open failed");
      break;
    }
    std::fclose(file);
    next = next + 1 == g_files.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

// The floor: allows every open at once.
class FloorListener {
 public:
  bool Start() {
    if (!m_events.Open()) return false;
    if (!m_events.Mark(g_watched.u16string(), platform::MarkScope::kMount)) return false;
    m_thread = std::thread([this] {
      std::vector<platform::AccessEvent> events;
      while (!m_stop.load()) {
        events.clear();
        if (!m_events.Read(&events, 100)) break;
        for (const platform::AccessEvent& event : events) {
          if (event.NeedsAnswer()) m_events.Answer(event.handle, platform::AccessAnswer::kAllow).IgnoreError();
          platform::CloseDescriptor(event.handle);
        }
      }
    });
    return true;
  }
  void Stop() {
    m_stop = true;
    m_events.Close();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  platform::AccessEvents m_events;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

FloorListener* g_floor = nullptr;
platform::ProcessId g_host = platform::kNoProcess;

void StartFloor(const benchmark::State&) {
  g_floor = new FloorListener();
  if (!g_floor->Start()) std::fprintf(stderr, "the floor listener did not start\n");
}

void StopFloor(const benchmark::State&) {
  g_floor->Stop();
  delete g_floor;
  g_floor = nullptr;
}

std::vector<std::string> g_hostArguments;  // from RTS_ONACCESS_BENCH_ARGS

void StartHostWith(const benchmark::State& state, const std::vector<std::string>& more, bool prime = true) {
  const fs::path work = g_root / "work";
  const fs::path ready = g_root / "ready";
  fs::remove(ready);
  // A file no run has seen: its open waits for the engine's load, which is then done
  // before the measured opens.
  static int loadWaits = 0;
  const fs::path loadWait = g_watched / ("load-wait-" + std::to_string(loadWaits++) + ".bin");
  std::ofstream(loadWait, std::ios::binary) << "the first scan";
  const std::string workers = std::to_string(std::max(4, state.threads()));
  std::vector<std::string> arguments = {"--no-progress", "--threads",    workers,       "--work",
                                        work.string(),   "--ready-file", ready.string()};
  arguments.insert(arguments.end(), more.begin(), more.end());
  arguments.insert(arguments.end(), g_hostArguments.begin(), g_hostArguments.end());
  arguments.push_back(g_watched.string());
  g_host = platform::StartProcess(RTS_ONACCESS_PROGRAM_PATH, arguments);
  for (int i = 0; i < 3000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The first scan waits for the engine's load; it is not one of the measured opens.
  if (std::FILE* file = std::fopen(loadWait.c_str(), "rb")) std::fclose(file);
  if (!prime) return;
  // Every file scanned once (and recorded clean), so the measured opens are spared.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& name : g_files) {
      if (std::FILE* file = std::fopen(name.c_str(), "rb")) std::fclose(file);
    }
  }
}

void StartHost(const benchmark::State& state) { StartHostWith(state, {}); }
void StartHostIgnoring(const benchmark::State& state) { StartHostWith(state, {"--ignore-marks", "10000"}); }

// A new set of files for every run, written before the host starts: each is scanned on
// its one open.
void StartHostFresh(const benchmark::State& state) {
  const fs::path folder = g_watched / ("fresh-" + std::to_string(g_freshRound++));
  fs::create_directories(folder);
  g_fresh.clear();
  for (int i = 0; i < kFreshFiles; ++i) {
    g_fresh.push_back((folder / ("file-" + std::to_string(i) + ".bin")).string());
    std::ofstream(g_fresh.back(), std::ios::binary) << std::string(4096, static_cast<char>('a' + i % 26));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  StartHostWith(state, {}, false);
}

void StopHost(const benchmark::State&) {
  platform::AskProcessToStop(g_host);
  platform::WaitProcess(g_host, nullptr);
  g_host = platform::kNoProcess;
}

void BM_OpenCloseNoListener(benchmark::State& state) { OpenCloseLoop(state); }
void BM_OpenCloseFloor(benchmark::State& state) { OpenCloseLoop(state); }
void BM_OpenCloseOnAccess(benchmark::State& state) { OpenCloseLoop(state); }
void BM_OpenCloseOnAccessIgnoreMarks(benchmark::State& state) { OpenCloseLoop(state); }

void BM_OpenCloseOnAccessScan(benchmark::State& state) {
  size_t next = 0;
  for (auto _ : state) {
    if (next == g_fresh.size()) {
      state.SkipWithError("more iterations than fresh files");
      break;
    }
    std::FILE* file = std::fopen(g_fresh[next++].c_str(), "rb");
    if (file == nullptr) {
      state.SkipWithError("an open failed");
      break;
    }
    std::fclose(file);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_OpenCloseNoListener)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OpenCloseFloor)->Setup(StartFloor)->Teardown(StopFloor)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OpenCloseOnAccess)->Setup(StartHost)->Teardown(StopHost)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OpenCloseOnAccessIgnoreMarks)
    ->Setup(StartHostIgnoring)
    ->Teardown(StopHost)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_OpenCloseOnAccessScan)
    ->Setup(StartHostFresh)
    ->Teardown(StopHost)
    ->Threads(1)
    ->Iterations(kFreshFiles)
    ->UseRealTime();

bool Prepare() {
  std::random_device random;
  g_root = fs::temp_directory_path() / ("rtscache-onaccess-bench-" + std::to_string(random()));
  g_mount = g_root / "mnt";
  fs::create_directories(g_mount);
  const std::string mount = "mount -t tmpfs -o size=64m rtscache-onaccess-bench '" + g_mount.string() + "'";
  if (std::system(mount.c_str()) != 0) return false;
  g_watched = g_mount / "files";
  fs::create_directories(g_watched);
  for (int i = 0; i < kFiles; ++i) {
    g_files.push_back((g_watched / ("file-" + std::to_string(i) + ".bin")).string());
    std::ofstream(g_files.back(), std::ios::binary) << std::string(4096, static_cast<char>('a' + i % 26));
  }
  // The files' change times lie before any scan's clock reading: every scan may record.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return true;
}

void CleanUp() {
  if (std::system(("umount -l '" + g_mount.string() + "'").c_str()) != 0) {
    std::fprintf(stderr, "onaccess_bench: %s stays mounted\n", g_mount.c_str());
  }
  std::error_code ignored;
  fs::remove_all(g_root, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  platform::AccessEvents probe;
  if (!probe.Open()) {
    std::fprintf(stderr, "onaccess_bench: fanotify_init refused (needs CAP_SYS_ADMIN); nothing measured\n");
    return 0;
  }
  probe.Close();
  benchmark::Initialize(&argc, argv);
  if (const char* more = std::getenv("RTS_ONACCESS_BENCH_ARGS")) {
    std::istringstream words(more);
    for (std::string word; words >> word;) g_hostArguments.push_back(word);
  }
  if (!Prepare()) {
    std::fprintf(stderr, "onaccess_bench: cannot mount a tmpfs; nothing measured\n");
    CleanUp();
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CleanUp();
  return 0;
}
