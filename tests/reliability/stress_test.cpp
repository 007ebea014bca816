// Sixteen scanner threads on overlapping paths while other threads purge, send CRC
// differences, pattern updates and rollbacks, configuration changes, dumps and saves.
// Afterwards the store's invariants hold, and every record that no removing operation
// can have touched is there with the content its last writer gave it.
//
// The workload: shared "volatile" paths take every operation, removals included; each
// scanner thread also owns "kept" paths that only it records (the others look them
// up), that no removal targets and that share no bucket with a path carrying CRC
// entries (a CRC difference empties whole buckets). Purges (the purge event and the
// pattern events, which purge on a rollback) are counted as they start and finish; a
// kept record made while none ran and none started afterwards must survive: its owner
// checks it before each new record of the path, and the test at the end. Purges
// and pattern events run in the first three quarters of the run, the other events to
// its end; once the purges are over, each scanner checks and records its kept paths
// once more, while the other events go on, so that every kept path ends up with a
// record that must survive.
//
// RTS_STRESS_SCALE=<n> multiplies the operation counts for long runs.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/pool/pool.hpp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pluggable/store/hash_table.h"
#include "rtscache/rtscache_ids.h"
#include "support/service_requests.h"
#include "support/store/store_expect.h"
#include "support/temp_folder.h"
#include "tarn/tarn_msg.h"
#include "tarnref/config_service.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/log.h"
#include "tarnref/organizer.h"

namespace reltest {
namespace {

constexpr int kScanThreads = 16;
constexpr int kOperationsPerThread = 3000;  // at scale 1
constexpr int kVolatilePaths = 256;
constexpr int kCrcPaths = 64;  // the first volatile paths carry CRC entries
constexpr int kKeptPerThread = 24;
constexpr uint32_t kBuckets = 1024;

int Scale() {
  const char* text = std::getenv("RTS_STRESS_SCALE");
  const int scale = text != nullptr ? std::atoi(text) : 1;
  return scale < 1 ? 1 : scale;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string VolatilePath(int i) {
  return Wide("c:\\shared\\dir" + std::to_string(i % 8) + "\\file" + std::to_string(i) + ".bin");
}

std::u16string BaseName(const std::u16string& path) { return path.substr(path.find_last_of(u'\\') + 1); }

// The bucket the dispatcher files a path under.
uint32_t BucketOf(const std::u16string& path) {
  char16_t key[kRtsMaxPath] = {};
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    key[i] = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
  }
  return ht_hash(key, RtsKeyBytes(static_cast<uint32_t>(path.size()))) & (kBuckets - 1);
}

// Two CRC entries per CRC path: one of its own, one shared by a group of eight.
void CrcEntry(int path, int which, uint8_t* entry) {
  const int id = which == 0 ? path : 1000 + path / 8;
  for (uint32_t b = 0; b < kRtsCrcKeyBytes; ++b) entry[b] = static_cast<uint8_t>((id * 31 + b * 7) ^ (id >> 8));
}

// The last record a kept path's owner made, and whether no purge can have taken it.
struct Ledger {
  uint32_t count = 0;
  uint64_t epoch = 0;  // purges started before it was made
  bool certain = false;
};

struct KeptPath {
  std::u16string path;
  uint8_t table;
};

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder / "dump");
    engine = tarnref::AddCoreScanManager(organizer);
    engine->SetPatternFiles({{u"c:\\engine\\zdr$sig.100", 100}});
    service = std::make_unique<IRTSCacheInterface>(organizer.Table());
    RTS_CacheContext& ctx = service->CacheContextForTest();
    ctx.uiBucketCount = kBuckets;
    ctx.bThresholdMode = true;
    ctx.uiPatternType = 1;
    service->Thresholds().AddThresholdsWithString(u"5, 0; 10, 1; 15, 2; -1, 14");
    ASSERT_EQ(service->Init((folder / "Cache.dat").u16string()), 1);
    ctx.strDumpFolder = (folder / "dump").u16string();
    service->SetRunningFlag(true);
    ASSERT_EQ(Event(*service, RTS_EVENT_PATTERN_UPDATE), rts::kOk);  // the history starts at 100
    ChooseKeptPaths();
  }
  void TearDown() override { service.reset(); }

  // Kept paths whose buckets no CRC path shares.
  void ChooseKeptPaths() {
    std::set<uint32_t> crcBuckets;
    for (int i = 0; i < kCrcPaths; ++i) crcBuckets.insert(BucketOf(VolatilePath(i)));
    kept.resize(kScanThreads);
    int candidate = 0;
    for (int t = 0; t < kScanThreads; ++t) {
      while (static_cast<int>(kept[t].size()) < kKeptPerThread) {
        const std::u16string path =
            Wide("c:\\kept\\owner" + std::to_string(t) + "\\doc" + std::to_string(candidate++) + ".dat");
        if (crcBuckets.count(BucketOf(path)) != 0) continue;
        kept[t].push_back(KeptPath{path, static_cast<uint8_t>(kept[t].size() % 2)});
      }
    }
  }

  // Waits until the scanners have done the given share of their work (or finished).
  void AwaitProgress(double share) {
    const int64_t target = static_cast<int64_t>(share * static_cast<double>(totalOperations));
    while (progress.load() < target && scannersRunning.load() > 0) std::this_thread::yield();
  }

  // An event thread: count events spread over the scanners' progress up to `until`.
  template <typename Fn>
  std::thread Paced(int count, double until, Fn fn) {
    return std::thread([this, count, until, fn] {
      for (int i = 0; i < count; ++i) {
        AwaitProgress(until * (i + 1) / (count + 1));
        fn(i);
      }
    });
  }

  // The removals of the whole store, counted as they start and finish.
  template <typename Fn>
  void Purging(Fn fn) {
    purgesStarted.fetch_add(1);
    fn();
    purgesFinished.fetch_add(1);
  }

  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(failureMutex);
    if (failures.size() < 20) failures.push_back(what);
    ++failureCount;
  }

  void Check(bool ok, const char* what, int32_t result) {
    if (!ok) Fail(std::string(what) + " answered " + std::to_string(static_cast<uint32_t>(result)));
  }

  void Scanner(int thread, int operations, std::vector<Ledger>& ledger);
  void RecordKept(const KeptPath& kept, Ledger& entry);
  void VolatileOperation(std::mt19937& random, int op);

  tarnref::LogCapture quiet;
  rtstest::TempFolder temp{"rtscache-stress"};
  const std::filesystem::path folder = temp.Path();
  tarnref::Organizer organizer;
  std::shared_ptr<tarnref::CoreScanManager> engine;
  std::unique_ptr<IRTSCacheInterface> service;
  std::vector<std::vector<KeptPath>> kept;

  int64_t totalOperations = 0;
  std::atomic<int64_t> progress{0};
  std::atomic<int> scannersRunning{0};
  std::atomic<int> purgersRunning{2};  // the purge and the pattern-event threads
  std::atomic<int> checkedWhileRunning{0};
  std::atomic<uint64_t> purgesStarted{0};
  std::atomic<uint64_t> purgesFinished{0};
  std::mutex failureMutex;
  std::vector<std::string> failures;
  std::atomic<int> failureCount{0};
};

void StressTest::RecordKept(const KeptPath& path, Ledger& entry) {
  const uint64_t startedBefore = purgesStarted.load();
  const bool quiet = purgesFinished.load() == startedBefore;
  // The owner's last record, when no purge can have taken it, is still there as written.
  if (entry.certain && quiet && entry.epoch == startedBefore) {
    const _tarn_rts_cachenode node = Lookup(*service, path.path);
    const bool present = node.iCacheRC == kRtsStateValid && node.uiCountOfVirusScan == entry.count;
    if (!present && purgesStarted.load() == startedBefore) Fail("kept record lost or changed");
    ++checkedWhileRunning;
  }
  const uint32_t count = entry.count + 1;
  const int32_t result = Record(*service, path.path, count, path.table);
  const bool untouched = quiet && purgesStarted.load() == startedBefore;
  if (result == rts::kOk) {
    entry = Ledger{count, startedBefore, untouched};
    return;
  }
  // A refresh fails only when the record went between the look-up and the refresh,
  // which only a purge may do to a kept path.
  if (result == rts::kErrCreateOrWrite && !untouched) {
    entry.certain = false;
    return;
  }
  Check(false, "recording a kept path", result);
}

void StressTest::VolatileOperation(std::mt19937& random, int op) {
  const int index = static_cast<int>(random() % kVolatilePaths);
  const std::u16string path = VolatilePath(index);
  const uint32_t choice = random() % 50;
  if (choice < 20) {
    // Refreshing a record that a removal took meanwhile fails; nothing else may.
    const int32_t result = Record(*service, path, random() % 30, static_cast<uint8_t>(random() % 2), random() % 5 != 0);
    Check(result == rts::kOk || result == rts::kErrCreateOrWrite, "recording a shared path", result);
  } else if (choice < 25) {
    const int32_t result = service->CallFunc(5, const_cast<char16_t*>(path.c_str()), nullptr);
    Check(result == rts::kOk || result == rts::kOkNothingToDo || result == rts::kErrRemovePath, "function 5", result);
  } else if (choice < 30) {
    const int crcPath = index % kCrcPaths;
    FileCall call(VolatilePath(crcPath));
    int32_t result = service->CallFunc(8, &call.request, &call.node);
    Check(result == rts::kOk, "function 8 before 6", result);
    call.node.uiNumCrcEntries = 2;
    CrcEntry(crcPath, 0, call.node.CrcEntries[0]);
    CrcEntry(crcPath, 1, call.node.CrcEntries[1]);
    result = service->CallFunc(6, &call.node, nullptr);
    Check(result == rts::kOk, "function 6", result);
  } else if (choice < 40) {
    FileCall call(path, BaseName(path));
    int32_t result = service->CallFunc(10, &call.request, &call.node);
    Check(result == rts::kOk || result == rts::kErrUnavailable, "function 10", result);
    call.node.bCacheResult = 1;
    result = service->CallFunc(11, &call.request, &call.node);
    Check(result == rts::kOk || result == rts::kErrUnavailable || result == rts::kErrCreateOrWrite, "function 11",
          result);
  } else if (choice < 45) {
    _tarn_rts_cachenode node = RavageNode(path);
    const int32_t result = service->CallFunc(14 + random() % 2, &node, nullptr);
    Check(result == rts::kOk, "functions 14 and 15", result);
  } else {
    FileCall call(path);
    call.node.uiWriteFlags = 1 | 2;
    call.node.uiWriteTime = static_cast<uint32_t>(op) * 50;
    const int32_t result = service->CallFunc(8, &call.request, &call.node);
    Check(result == rts::kOk, "function 8 with a write", result);
  }
}

void StressTest::Scanner(int thread, int operations, std::vector<Ledger>& ledger) {
  std::mt19937 random(static_cast<uint32_t>(thread) * 7919u + 17u);
  for (int op = 0; op < operations; ++op) {
    const uint32_t choice = random() % 100;
    if (choice < 30) {
      const size_t k = random() % kKeptPerThread;
      RecordKept(kept[thread][k], ledger[k]);
    } else if (choice < 45) {
      // Another owner's path: looked up, never changed.
      const KeptPath& other = kept[random() % kScanThreads][random() % kKeptPerThread];
      int32_t result = rts::kOk;
      const _tarn_rts_cachenode node = Lookup(*service, other.path, &result);
      Check(result == rts::kOk && (node.iCacheRC == kRtsStateNoRecord || node.iCacheRC == kRtsStateValid),
            "looking up a kept path", result);
    } else if (choice < 50) {
      _tarn_rts_cachenode node = RavageNode(kept[random() % kScanThreads][0].path);
      const int32_t result = service->CallFunc(13, &node, nullptr);
      Check(result == rts::kOk, "function 13", result);
    } else {
      VolatileOperation(random, op);
    }
    progress.fetch_add(1);
  }
  // Once the purges are over, each kept path is checked and recorded once more.
  while (purgersRunning.load() > 0) std::this_thread::yield();
  for (int k = 0; k < kKeptPerThread; ++k) RecordKept(kept[thread][k], ledger[k]);
}

TEST_F(StressTest, ScanPathUnderEveryKindOfEventKeepsTheStoreSoundAndLosesNothing) {
  const int scale = Scale();
  const int operations = kOperationsPerThread * scale;
  totalOperations = static_cast<int64_t>(operations) * kScanThreads;
  const int purges = 12 * scale, crcDiffs = 40 * scale, patternEvents = 30 * scale, configChanges = 20 * scale,
            dumps = 3, saves = 8 * scale;
  tarnref::ConfigService settings;
  std::atomic<int> saved{0};

  std::vector<std::vector<Ledger>> ledgers(kScanThreads, std::vector<Ledger>(kKeptPerThread));
  scannersRunning = kScanThreads;
  std::vector<std::thread> threads;
  for (int t = 0; t < kScanThreads; ++t) {
    threads.emplace_back([this, t, operations, &ledgers] {
      Scanner(t, operations, ledgers[t]);
      scannersRunning.fetch_sub(1);
    });
  }
  threads.push_back(Paced(purges, 0.75, [this, purges](int i) {
    Purging([this] { Check(Event(*service, RTS_EVENT_PURGE) == rts::kOk, "purge event", 0); });
    if (i + 1 == purges) purgersRunning.fetch_sub(1);
  }));
  threads.push_back(Paced(patternEvents, 0.75, [this, patternEvents](int i) {
    // Forward by one release; every sixth event goes back one, a rollback.
    const uint32_t version = i % 6 == 5 ? 99 + static_cast<uint32_t>(i) : 101 + static_cast<uint32_t>(i);
    engine->SetPatternFiles({{u"c:\\engine\\zdr$sig.v", version}});
    Purging([this] { Check(Event(*service, RTS_EVENT_PATTERN_UPDATE) == rts::kOk, "pattern event", 0); });
    if (i + 1 == patternEvents) purgersRunning.fetch_sub(1);
  }));
  threads.push_back(Paced(crcDiffs, 1.0, [this](int i) {
    uint8_t key[18] = {};
    CrcEntry((i * 5) % kCrcPaths, i % 2, key);  // the 18-byte key: an entry and two zero bytes
    const int32_t result = CrcDifference(*service, key);
    Check(result == rts::kOk, "CRC difference event", result);
  }));
  threads.push_back(Paced(configChanges, 1.0, [this, &settings](int i) {
    settings.SetValue(RTS_CFG_FILE_COPY_CACHE_ENABLE, i % 4 != 1);  // the file-copy cache off now and then
    settings.SetValue(RTS_CFG_CACHE_SERIALIZE_ENABLE, i % 3 != 2);  // saving likewise
    settings.SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, uint32_t{150} + static_cast<uint32_t>(i % 5) * 25);
    settings.SetValue(RTS_CFG_WRITE_EXCEPTION_THRESHOLD, uint32_t{3} + static_cast<uint32_t>(i % 4));
    settings.SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_RESET, uint32_t{1500});
    TARN_DataHandle batch{0, 0};
    ASSERT_EQ(settings.BuildBatch(
                  {RTS_CFG_FILE_COPY_CACHE_ENABLE, RTS_CFG_CACHE_SERIALIZE_ENABLE, RTS_CFG_WRITE_EXCEPTION_TIME_COUNT,
                   RTS_CFG_WRITE_EXCEPTION_THRESHOLD, RTS_CFG_WRITE_EXCEPTION_TIME_RESET},
                  &batch),
              0);
    const int32_t result = Event(*service, RTS_EVENT_CONFIG_CHANGE, batch);
    TARN_Msg_DestroyDataHandle(&batch);
    Check(result == rts::kOk, "configuration change event", result);
  }));
  threads.push_back(
      Paced(dumps, 1.0, [this](int) { Check(service->CallFunc(0, nullptr, nullptr) == rts::kOk, "dump", 0); }));
  threads.push_back(Paced(saves, 1.0, [this, &saved](int) {
    const int32_t result = service->SerializeCache();
    Check(result == rts::kOk || result == rts::kErrUnavailable, "save", result);
    if (result == rts::kOk) ++saved;
  }));
  for (std::thread& t : threads) t.join();

  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  EXPECT_EQ(failureCount.load(), 0);
  EXPECT_EQ(service->ProcessingItemCount(), 0);
  RTS_CacheContext& ctx = service->CacheContextForTest();
  rtstest::ExpectStoreInvariants(ctx);
  rtstest::ExpectEveryRecordFindable(ctx);

  // Every kept record that no purge can have taken is there, as its owner last wrote it.
  const uint64_t purgesAtEnd = purgesStarted.load();
  int mustSurvive = 0;
  for (int t = 0; t < kScanThreads; ++t) {
    for (int k = 0; k < kKeptPerThread; ++k) {
      const Ledger& entry = ledgers[t][k];
      if (!entry.certain || entry.epoch != purgesAtEnd) continue;
      ++mustSurvive;
      const _tarn_rts_cachenode node = Lookup(*service, kept[t][k].path);
      EXPECT_EQ(node.iCacheRC, kRtsStateValid) << "lost: owner " << t << " path " << k;
      EXPECT_EQ(node.uiCountOfVirusScan, entry.count) << "owner " << t << " path " << k;
    }
  }
  // Every kept path was recorded once more after the last purge.
  EXPECT_EQ(mustSurvive, kScanThreads * kKeptPerThread);
  std::cout << "stress: " << totalOperations << " scanner operations on " << kScanThreads << " threads; " << purges
            << " purges, " << patternEvents << " pattern events, " << crcDiffs << " CRC differences, " << configChanges
            << " configuration changes, " << dumps << " dumps, " << saves << " saves (" << saved.load()
            << " written); kept records checked while the others ran: " << checkedWhileRunning.load()
            << ", at the end: " << mustSurvive << " of " << kScanThreads * kKeptPerThread << "\n";
}

}  // namespace
}  // namespace reltest
