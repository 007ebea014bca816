// Look-ups, inserts, removals and purges from many threads while table-wide operations
// run: snapshots (the save's copy), statistics, and a table freed and made again with
// another bucket count (which moves the stripes of its buckets). Afterwards
// the store's invariants hold and every record is findable. Then, with only look-ups
// and snapshots running, every answer is the one the store's content gives and the
// per-stripe counters add up to exactly the look-ups made.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/pool/pool.hpp>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pluggable/history/historical_ver_manager.h"
#include "pluggable/store/record_chunk.h"
#include "pluggable/store/rts_cache_util.h"
#include "support/seeded_workers.h"
#include "support/store/locked_read.h"
#include "support/store/store_fixture.h"

namespace {

constexpr int kWorkers = 6;
constexpr int kOperationsPerWorker = 20000;
constexpr int kLookUpsPerWorker = 3000;
constexpr int kPaths = 600;
constexpr uint32_t kBuckets = 128;  // eight buckets per stripe, three records per bucket
constexpr uint32_t kOtherBuckets = 4;

std::u16string PathOf(int i) {
  std::u16string path = u"C:\\STRIPES\\FILE";
  for (char c : std::to_string(i)) path.push_back(static_cast<char16_t>(c));
  return path + u".BIN";
}

// The keys in the full-path tables, in which table first.
std::vector<int> Membership(RTS_CacheContext& ctx) {
  std::vector<int> where(kPaths, -1);
  std::map<std::u16string, int> index;
  for (int i = 0; i < kPaths; ++i) index[PathOf(i)] = i;
  for (int t = 1; t >= 0; --t) {
    CLockGuard guard(ctx.Tables[t].Lock);
    if (ctx.Tables[t].Table() == nullptr) continue;
    for (const HashEntry* e = ctx.Tables[t].Table()->listHead; e != nullptr; e = e->listNext) {
      const _record_info_* record = RtsRecordOfEntry(const_cast<HashEntry*>(e));
      auto found = index.find(std::u16string(record->szFileName, record->uiFileNameLength));
      if (found != index.end()) where[found->second] = t;
    }
  }
  return where;
}

struct Counts {
  uint32_t query[2];
  uint32_t hit[2];
};

Counts CountsOf(RTS_CacheContext& ctx) {
  Counts counts{};
  for (int t = 0; t < 2; ++t) {
    CLockGuard guard(ctx.Tables[t].Lock);
    counts.query[t] = ht_total_query(ctx.Tables[t].Table());
    counts.hit[t] = ht_total_hit(ctx.Tables[t].Table());
  }
  return counts;
}

TEST(StoreConcurrency, StripedRequestsWhileTableWideOperationsRun) {
  RTS_CacheContext ctx;
  CRTSCacheUtil util;
  HistoricalVerManager history;
  ctx.uiBucketCount = kBuckets;
  ctx.uiBucketDepth = 3;
  ASSERT_EQ(util.InitCacheContext(ctx), 1);

  std::atomic<bool> purging{true};
  std::atomic<bool> stop{false};
  std::atomic<int> snapshots{0};
  // Table-wide operations, one after another, for the whole run.
  std::thread tableWide([&] {
    for (uint32_t round = 0; !stop; ++round) {
      std::ostringstream image;
      util.StreamSerialize(ctx, image, history);
      EXPECT_TRUE(image.good());
      ++snapshots;
      CountsOf(ctx);
      if (!purging) continue;
      if (round % 4 == 0) util.PurgeCacheTable(ctx);
      if (round % 4 == 2) {
        // Table 2 made again with another bucket count, under look-ups and removals
        // (not creates: a table freed whole drops its records, which go with the pool).
        util.FreeCacheTableByIndex(ctx, 2, true);
        ctx.uiBucketCount = round % 8 == 2 ? kOtherBuckets : kBuckets;
        EXPECT_EQ(util.InitRTSHashTableByIndex(ctx, 2), 1);
      }
      std::this_thread::yield();
    }
  });

  rtstest::RunSeededWorkers(kWorkers, kOperationsPerWorker, [&](uint32_t seed, int /*op*/) {
    const std::u16string path = PathOf(static_cast<int>((seed >> 8) % kPaths));
    const int table = static_cast<int>((seed >> 4) % 3);
    _tarn_rts_cachenode node = rtstest::HashedNodeFor(path, kRtsStateNoRecord);
    switch ((seed >> 20) % 8) {
      case 0:
      case 1:
      case 2:
        if (table == 2) {
          util.GetFileCopyRecordState(ctx, &node);
        } else {
          util.GetFullPathRecordState(ctx, &node);
        }
        break;
      case 3:
      case 4:
        util.CreateRecord(ctx, &node, node.uiPathHash, table % 2);
        break;
      case 5:
        node.iCacheRC = kRtsStateValid;
        util.CreateRecord(ctx, &node, node.uiPathHash, table);
        break;
      case 6:
        util.RemoveRecord(ctx, &node, node.uiPathHash, table);
        break;
      default:
        if ((seed >> 28) == 0) util.RemoveRecordByHashKey(ctx, node.uiPathHash);
        util.AddRavageCount(ctx, &node, 1);
        break;
    }
  });
  purging = false;
  const int snapshotsSoFar = snapshots;
  while (snapshots < snapshotsSoFar + 2) std::this_thread::yield();
  rtstest::ExpectStoreInvariants(ctx);
  rtstest::ExpectEveryRecordFindable(ctx);

  // Look-ups only, beside snapshots: the store's content does not change.
  const std::vector<int> where = Membership(ctx);
  const Counts before = CountsOf(ctx);
  std::atomic<uint32_t> wrongAnswers{0};
  std::atomic<uint32_t> table0Hits{0};
  std::atomic<uint32_t> valid{0};
  rtstest::RunSeededWorkers(
      kWorkers, kLookUpsPerWorker,
      [&](uint32_t seed, int /*op*/) {
        const int i = static_cast<int>((seed >> 8) % kPaths);
        _tarn_rts_cachenode node = rtstest::HashedNodeFor(PathOf(i), kRtsStateNoRecord);
        const unsigned state = util.GetFullPathRecordState(ctx, &node);
        if (state != (where[i] < 0 ? kRtsStateNoRecord : kRtsStateValid)) ++wrongAnswers;
        if (where[i] == 0) ++table0Hits;
        if (where[i] >= 0) ++valid;
      },
      40503u);
  stop = true;
  tableWide.join();
  EXPECT_EQ(wrongAnswers, 0u);
  const Counts after = CountsOf(ctx);
  const uint32_t lookUps = kWorkers * kLookUpsPerWorker;
  EXPECT_EQ(after.query[0] - before.query[0], lookUps);
  EXPECT_EQ(after.hit[0] - before.hit[0], table0Hits.load());
  EXPECT_EQ(after.query[1] - before.query[1], lookUps - table0Hits);
  EXPECT_EQ(after.hit[0] - before.hit[0] + after.hit[1] - before.hit[1], valid.load());
  EXPECT_EQ(Membership(ctx), where);
  rtstest::ExpectStoreInvariants(ctx);

  util.FreeCacheTable(ctx, true);
  rtstest::DeletePool(ctx);
}

}  // namespace
