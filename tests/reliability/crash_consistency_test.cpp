// Crash consistency of the cache file (POSIX): a child process saves the cache in a
// loop and is killed (SIGKILL) at a random moment, 100 times. After each kill a fresh
// start loads one whole generation of the cache, or refuses the file and stays empty;
// never a store that mixes generations or holds part of one.
//
// The child is this program run again with --rts-crash-child <folder>. It loads the
// cache file as a start-up would, then saves generation after generation: generation g
// holds a count of records that depends on g, spread over both full-path tables, each
// with scan count g, and a marker record that names g. After its first save it writes
// the generation into <folder>/ready. Every tenth round starts without a cache file and
// is killed as soon as the first save's bytes reach a file.
#include <gtest/gtest.h>

#include <boost/pool/pool.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "pluggable/store/record_chunk.h"
#include "support/service_requests.h"
#include "support/store/locked_read.h"
#include "support/temp_folder.h"
#include "tarnref/log.h"

namespace reltest {
namespace {

constexpr char kChildFlag[] = "--rts-crash-child";
constexpr int kRounds = 100;
constexpr uint32_t kBucketDepth = 50;
const std::u16string kMarker = u"c:\\generation\\marker";

std::u16string RecordPath(uint32_t i) {
  const std::string text = "c:\\gen\\dir" + std::to_string(i % 16) + "\\file" + std::to_string(i) + ".bin";
  return std::u16string(text.begin(), text.end());
}

// Records of generation g besides the marker: between 300 and 699, so that two
// generations never have the same size; the first generation is large, so that its
// save takes long enough to be killed in the middle.
uint32_t GenerationSize(uint32_t generation) { return generation == 1 ? 20000 : 300 + (generation * 37) % 400; }

std::filesystem::path CacheFile(const std::filesystem::path& folder) { return folder / "Cache.dat"; }

// A service as the module has it after start-up, on the folder's cache file.
class Store {
 public:
  explicit Store(const std::filesystem::path& folder) : service(nullptr) {
    service.CacheContextForTest().uiBucketDepth = kBucketDepth;
    started = service.Init(CacheFile(folder).u16string()) == 1;
  }
  IRTSCacheInterface service;
  bool started;
};

// The generation a loaded store holds whole, or -1 when it holds anything else.
int64_t WholeGeneration(IRTSCacheInterface& service) {
  const _tarn_rts_cachenode marker = Lookup(service, kMarker);
  if (marker.iCacheRC != kRtsStateValid) return -1;
  const uint32_t g = marker.uiCountOfVirusScan;
  RTS_CacheContext& ctx = service.CacheContextForTest();
  uint32_t records = 0;
  for (int t = 0; t < 2; ++t) {
    CLockGuard guard(ctx.Tables[t].Lock);
    for (HashEntry* e = ctx.Tables[t].Table()->listHead; e != nullptr; e = e->listNext) {
      if (RtsRecordOfEntry(e)->uiCountOfVirusScan != g) return -1;
      ++records;
    }
  }
  if (records != GenerationSize(g) + 1) return -1;
  for (uint32_t i = 0; i < GenerationSize(g); ++i) {
    if (Lookup(service, RecordPath(i)).iCacheRC != kRtsStateValid) return -1;
  }
  return g;
}

// The child: loads, then saves one generation after another until it is killed.
int RunChild(const std::filesystem::path& folder) {
  tarnref::LogCapture quiet;
  Store store(folder);
  if (!store.started) return 3;
  IRTSCacheInterface& service = store.service;
  uint32_t generation = 0;
  if (service.DeserializeCache(false) == rts::kOk) {
    const int64_t loaded = WholeGeneration(service);
    if (loaded < 0) return 4;  // a partial store: the parent reports it too
    generation = static_cast<uint32_t>(loaded);
  }
  CRTSCacheUtil util;
  for (bool first = true;; first = false) {
    ++generation;
    util.FreeCacheTable(service.CacheContextForTest(), false);  // empties the tables, keeps the file
    for (uint32_t i = 0; i < GenerationSize(generation); ++i) {
      if (Record(service, RecordPath(i), generation, static_cast<uint8_t>(i % 2)) != rts::kOk) return 5;
    }
    if (Record(service, kMarker, generation) != rts::kOk) return 5;
    if (service.SerializeCache() != rts::kOk) return 6;
    if (first) std::ofstream(folder / "ready") << generation;
  }
}

class CrashConsistencyTest : public ::testing::Test {
 protected:
  // The generation in the child's marker file, once it wrote it; -1 after ten seconds.
  int64_t AwaitMarker(const char* name) {
    const std::filesystem::path marker = folder / name;
    for (int i = 0; i < 20000; ++i) {
      std::ifstream in(marker);
      int64_t generation = -1;
      if (in >> generation) return generation;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return -1;
  }

  // True once the cache file or a temporary file of a save ("Cache.dat.*.tmp") holds a
  // byte; false after ten seconds.
  bool AwaitWriting() {
    for (int i = 0; i < 200000; ++i) {
      std::error_code error;
      for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name != "Cache.dat" && (name.rfind("Cache.dat.", 0) != 0 || it->path().extension() != ".tmp")) continue;
        std::error_code missing;
        if (std::filesystem::file_size(it->path(), missing) > 0 && !missing) return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
  }

  rtstest::TempFolder temp{"rtscache-crash"};
  const std::filesystem::path folder = temp.Path();
};

TEST_F(CrashConsistencyTest, KilledSavesLeaveOneWholeGenerationOrAFileRefusedCleanly) {
  tarnref::LogCapture quiet;
  const std::string program = platform::CurrentProgram();
  ASSERT_FALSE(program.empty());
  std::mt19937 random(20261222);
  // Outcomes of the rounds: a newer generation loaded, the same one as before (the kill
  // came before the next save was done), the file refused, no file yet.
  int newer = 0, same = 0, refused = 0, noFile = 0;
  int64_t lastLoaded = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool freshInstall = round % 10 == 0;
    if (freshInstall) {
      std::filesystem::remove(CacheFile(folder));
      lastLoaded = 0;
    }
    std::filesystem::remove(folder / "ready");
    const platform::ProcessId child = platform::StartProcess(program, {kChildFlag, folder.string()});
    ASSERT_NE(child, platform::kNoProcess);
    int64_t ready = 0;
    if (freshInstall) {
      // Into the first save, which has no file to keep: as soon as its bytes reach a file.
      ASSERT_TRUE(AwaitWriting()) << "the child did not get to its first save";
    } else {
      ready = AwaitMarker("ready");
      ASSERT_GE(ready, 1) << "the child did not save";
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 25000));
    }
    ASSERT_TRUE(platform::KillProcess(child));
    int exitCode = 0;
    ASSERT_FALSE(platform::WaitProcess(child, &exitCode)) << "the child ended by itself with " << exitCode;

    Store store(folder);
    ASSERT_TRUE(store.started);
    const bool hadFile = std::filesystem::exists(CacheFile(folder));
    const int32_t result = store.service.DeserializeCache(false);
    if (result == rts::kOk) {
      const int64_t generation = WholeGeneration(store.service);
      ASSERT_GE(generation, 1) << "a store that is no whole generation";
      EXPECT_GE(generation, ready) << "older than a save that had finished";
      EXPECT_GE(generation, lastLoaded) << "the file went back";
      (generation > lastLoaded ? newer : same) += 1;
      lastLoaded = generation;
    } else if (!hadFile) {
      EXPECT_EQ(result, rts::kErrCacheFileOpen);
      ++noFile;
      lastLoaded = 0;
    } else {
      // Refused: nothing of it is in the store.
      EXPECT_TRUE(result == rts::kErrSnapshotMismatch || result == rts::kErrCacheFileDecrypt) << result;
      RTS_CacheContext& ctx = store.service.CacheContextForTest();
      for (int t = 0; t < kRtsTableCount; ++t) EXPECT_EQ(rtstest::TableItems(ctx.Tables[t]), 0u);
      ++refused;
      lastLoaded = 0;
    }
  }
  std::cout << "crash consistency: " << kRounds << " kills; loaded a newer whole generation " << newer
            << ", the same generation as before " << same << ", refused cleanly " << refused << ", no file yet "
            << noFile << "\n";
  EXPECT_GT(newer, kRounds / 2) << "most kills come after new saves";
  // Every save, the first included, replaces the file in one step: a kill leaves a
  // whole file or none, so nothing is ever there to refuse.
  EXPECT_EQ(refused, 0) << "a save cut short left part of a cache file";
}

}  // namespace
}  // namespace reltest

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], reltest::kChildFlag) == 0) return reltest::RunChild(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
