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
// Needs root (mount, fanotify); prints why and runs nothing otherwise.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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

fs::path g_root;     // the scratch folder
fs::path g_mount;    // the tmpfs
fs::path g_watched;  // the folder opened in
std::vector<std::string> g_files;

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

void StartHostWith(const benchmark::State& state, const std::vector<std::string>& more) {
  const fs::path work = g_root / "work";
  const fs::path ready = g_root / "ready";
  fs::remove(ready);
  const std::string workers = std::to_string(std::max(4, state.threads()));
  std::vector<std::string> arguments = {"--no-progress", "--threads",    workers,       "--work",
                                        work.string(),   "--ready-file", ready.string()};
  arguments.insert(arguments.end(), more.begin(), more.end());
  arguments.push_back(g_watched.string());
  g_host = platform::StartProcess(RTS_ONACCESS_PROGRAM_PATH, arguments);
  for (int i = 0; i < 3000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Every file scanned once (and recorded clean), so the measured opens are spared.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& name : g_files) {
      if (std::FILE* file = std::fopen(name.c_str(), "rb")) std::fclose(file);
    }
  }
}

void StartHost(const benchmark::State& state) { StartHostWith(state, {}); }
void StartHostIgnoring(const benchmark::State& state) { StartHostWith(state, {"--ignore-marks", "10000"}); }

void StopHost(const benchmark::State&) {
  platform::AskProcessToStop(g_host);
  platform::WaitProcess(g_host, nullptr);
  g_host = platform::kNoProcess;
}

void BM_OpenCloseNoListener(benchmark::State& state) { OpenCloseLoop(state); }
void BM_OpenCloseFloor(benchmark::State& state) { OpenCloseLoop(state); }
void BM_OpenCloseOnAccess(benchmark::State& state) { OpenCloseLoop(state); }
void BM_OpenCloseOnAccessIgnoreMarks(benchmark::State& state) { OpenCloseLoop(state); }

BENCHMARK(BM_OpenCloseNoListener)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OpenCloseFloor)->Setup(StartFloor)->Teardown(StopFloor)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OpenCloseOnAccess)->Setup(StartHost)->Teardown(StopHost)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OpenCloseOnAccessIgnoreMarks)
    ->Setup(StartHostIgnoring)
    ->Teardown(StopHost)
    ->Threads(1)
    ->Threads(8)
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
