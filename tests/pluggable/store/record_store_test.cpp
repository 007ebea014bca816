#include <gtest/gtest.h>

#include <boost/pool/pool.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pluggable/store/record_chunk.h"
#include "pluggable/store/rts_cache_util.h"
#include "rtscache/rtscache.h"
#include "support/file_call.h"
#include "support/store/locked_read.h"
#include "support/store/store_fixture.h"
#include "support/temp_folder.h"

namespace {

class RecordStoreTest : public rtstest::StoreTest {
 protected:
  static _tarn_rts_cachenode Node(const std::u16string& key, uint32_t state = kRtsStateNoRecord) {
    return rtstest::NodeFor(key, state);
  }
  // Looks the key up and creates its record in the given table.
  void Create(_tarn_rts_cachenode& node, int table) {
    util.GetFullPathRecordState(ctx, &node);
    ASSERT_EQ(util.CreateRecord(ctx, &node, node.uiPathHash, table), 1);
  }
  // The table of slot i, its lock held to the end of the expression.
  rtstest::LockedTable Table(int i) { return rtstest::LockedTable(ctx.Tables[i]); }
};

TEST_F(RecordStoreTest, InitBuildsThreeTablesWithDefaults) {
  EXPECT_EQ(ctx.strDumpFolder.Get(), u"c:\\");
  for (int i = 0; i < kRtsTableCount; ++i) {
    ASSERT_NE(Table(i), nullptr);
    EXPECT_EQ(Table(i)->bucketCount, 8192u);
    EXPECT_EQ(Table(i)->bucketLimit, 50u);
    EXPECT_EQ(Table(i)->lookupMode, kHtLookupMoveToFront);
  }
}

TEST_F(RecordStoreTest, BucketCountAppliesToTablesCreatedAfterwards) {
  // The bucket count and depth are read when a table is built, so the existing tables have to go
  // first. 100 is then rounded up to 128.
  util.FreeCacheTable(ctx, true);
  ctx.uiBucketCount = 100;
  ctx.uiBucketDepth = 7;
  ASSERT_EQ(util.InitRTSHashTable(ctx), 1);
  EXPECT_EQ(Table(0)->bucketCount, 128u);
  EXPECT_EQ(Table(2)->bucketLimit, 7u);
}

TEST_F(RecordStoreTest, LookupMissThenCreateThenHitCopiesRecordBack) {
  auto node = Node(u"C:\\TEMP\\A.TXT");
  node.ulFileAttribute = 0x20;
  node.ulFileIndexHigh = 7;
  node.ulFileIndexLow = 9;
  node.uiCountOfVirusScan = 3;
  node.uiLastScanPatternVer = 1234;
  EXPECT_EQ(util.GetFullPathRecordState(ctx, &node), kRtsStateNoRecord);
  // The hash covers the UTF-16 bytes of the path with its terminator, and the miss has already
  // left it in the node for CreateRecord to use.
  EXPECT_EQ(node.uiPathHash, 0x747bca19u);
  ASSERT_EQ(util.CreateRecord(ctx, &node, node.uiPathHash, 0), 1);

  auto probe = Node(u"C:\\TEMP\\A.TXT");
  probe.ulFileAttribute = 0xffff;  // replaced by the record's value, not compared
  EXPECT_EQ(util.GetFullPathRecordState(ctx, &probe), kRtsStateValid);
  EXPECT_EQ(probe.ulFileAttribute, 0x20u);
  EXPECT_EQ(probe.ulFileIndexHigh, 7u);
  EXPECT_EQ(probe.ulFileIndexLow, 9u);
  EXPECT_EQ(probe.uiCountOfVirusScan, 3u);
  EXPECT_EQ(probe.uiLastScanPatternVer, 1234u);
  EXPECT_EQ(ht_total_hit(Table(0)), 1u);
}

TEST_F(RecordStoreTest, LongestKeyIsStoredWhole) {
  // 259 characters and the terminator make 260 units, or the 520 bytes expected as keyLength
  // below.
  const std::u16string key(259, u'K');
  auto node = Node(key);
  Create(node, 0);
  const _record_info_* record = RtsRecordOfEntry(Table(0)->listHead);
  EXPECT_EQ(std::u16string(record->szFileName), key);
  EXPECT_EQ(Table(0)->listHead->keyLength, 520u);
}

TEST_F(RecordStoreTest, TableZeroAnswersBeforeTableOne) {
  auto first = Node(u"X");
  first.uiCountOfVirusScan = 1;
  Create(first, 0);
  auto second = Node(u"X");
  second.uiCountOfVirusScan = 2;
  second.iCacheRC = kRtsStateNoRecord;
  util.GetFullPathRecordState(ctx, &second);
  // The look-up hit the record in table 0, so it set the state to valid and copied that record's
  // scan count of 1 into the node. Both are put back, or the next call would try a refresh and the
  // two records would not differ.
  second.iCacheRC = kRtsStateNoRecord;
  second.uiCountOfVirusScan = 2;
  ASSERT_EQ(util.CreateRecord(ctx, &second, second.uiPathHash, 1), 1);
  const uint32_t table1Queries = ht_total_query(Table(1));
  auto probe = Node(u"X");
  EXPECT_EQ(util.GetFullPathRecordState(ctx, &probe), kRtsStateValid);
  EXPECT_EQ(probe.uiCountOfVirusScan, 1u);
  // An unchanged count shows that a hit in table 0 ends the search before table 1 is asked.
  EXPECT_EQ(ht_total_query(Table(1)), table1Queries);
}

TEST_F(RecordStoreTest, CreateStateRulesAndRefresh) {
  auto node = Node(u"F", kRtsStateCallerNoRecord);
  util.GetFullPathRecordState(ctx, &node);
  node.iCacheRC = kRtsStateCallerNoRecord;  // treated exactly like "no record"
  node.uiCountOfVirusScan = 4;
  ASSERT_EQ(util.CreateRecord(ctx, &node, node.uiPathHash, 0), 1);

  // Creating an existing key keeps the old record unchanged.
  auto again = Node(u"F");
  util.GetFullPathRecordState(ctx, &again);
  again.iCacheRC = kRtsStateNoRecord;
  again.uiCountOfVirusScan = 99;
  // Returns 1 although nothing is stored, so success means that a record for the key exists, not
  // that the node's values were written.
  EXPECT_EQ(util.CreateRecord(ctx, &again, again.uiPathHash, 0), 1);
  EXPECT_EQ(RtsRecordOfEntry(Table(0)->listHead)->uiCountOfVirusScan, 4u);

  // State 2 refreshes the scan count and pattern version.
  auto refresh = Node(u"F");
  util.GetFullPathRecordState(ctx, &refresh);
  // The look-up has left the state at valid, which is what makes the next create a refresh. The
  // new values are set after it because a hit overwrites them with the record's.
  refresh.uiCountOfVirusScan = 5;
  refresh.uiLastScanPatternVer = 77;
  EXPECT_EQ(util.CreateRecord(ctx, &refresh, refresh.uiPathHash, 0), 1);
  EXPECT_EQ(RtsRecordOfEntry(Table(0)->listHead)->uiCountOfVirusScan, 5u);
  EXPECT_EQ(RtsRecordOfEntry(Table(0)->listHead)->uiLastScanPatternVer, 77u);

  // Refresh of a record that is gone fails; other states create nothing.
  auto gone = Node(u"G", kRtsStateValid);
  // No look-up has filled in the hash, so it is computed here over "G" and its terminator, 4
  // bytes.
  gone.uiPathHash = ht_hash(gone.szFileName, 4);
  EXPECT_EQ(util.CreateRecord(ctx, &gone, gone.uiPathHash, 0), 0);
  auto excepted = Node(u"H", kRtsStateWriteException);
  EXPECT_EQ(util.CreateRecord(ctx, &excepted, 0, 0), 0);
  EXPECT_EQ(Table(0)->items, 1u);
}

TEST_F(RecordStoreTest, RemoveWorksOnTheNamedTableOnly) {
  auto node = Node(u"R");
  Create(node, 1);
  EXPECT_EQ(util.RemoveRecord(ctx, &node, node.uiPathHash, 0), 0);
  EXPECT_EQ(util.RemoveRecord(ctx, &node, node.uiPathHash, 1), 1);
  EXPECT_EQ(util.RemoveRecord(ctx, &node, node.uiPathHash, 1), 0);
}

TEST_F(RecordStoreTest, WriteTrackingSequence) {
  auto node = Node(u"W");
  node.uiWriteTime = 0;
  Create(node, 0);
  // With flags 3, writes 100 apart raise the count from 1 to 5, and the fifth, at 400, sets the
  // record's flag and answers 32. The node gets the flag as it stood before the write, so it reads
  // 0 at 400 and 1 at 500. The gap of 1600 before 2100 resets the count and the flag, while the
  // node still reports the old 1.
  struct Step {
    uint32_t time, flags, state, rapid;
    uint8_t recordFlag, reportedFlag;
  } steps[] = {
      {0, 3, 2, 1, 0, 0},
      {100, 3, 2, 2, 0, 0},
      {200, 3, 2, 3, 0, 0},
      {300, 3, 2, 4, 0, 0},
      {400, 3, 32, 5, 1, 0},
      {500, 3, 32, 5, 1, 1},
      {2100, 3, 2, 0, 0, 1},
      // An earlier time than the last write: the count stays and the state is valid.
      {1000, 3, 2, 0, 0, 0},
  };
  // A look-up updates the record in place, so this pointer to the table's only record stays good
  // for all the steps.
  const _record_info_* record = RtsRecordOfEntry(Table(0)->listHead);
  for (const Step& s : steps) {
    auto write = Node(u"W");
    write.uiWriteTime = s.time;
    write.uiWriteFlags = s.flags;
    EXPECT_EQ(util.GetFullPathRecordState(ctx, &write), s.state) << "time " << s.time;
    EXPECT_EQ(record->uiRapidWriteCount, s.rapid) << "time " << s.time;
    EXPECT_EQ(record->bWriteException, s.recordFlag) << "time " << s.time;
    EXPECT_EQ(write.bWriteException, s.reportedFlag) << "time " << s.time;
  }
}

TEST_F(RecordStoreTest, WriteTrackingNeverReportsWithBitTwoAndIgnoresItWithoutBitZero) {
  auto node = Node(u"W");
  Create(node, 0);
  const _record_info_* record = RtsRecordOfEntry(Table(0)->listHead);
  for (uint32_t t = 0; t <= 500; t += 100) {
    auto write = Node(u"W");
    write.uiWriteTime = t;
    // The same rhythm as above reaches a count of 5 at 400 and stays there at 500, but with the
    // bit of value 4 set neither the flag nor the state follows.
    write.uiWriteFlags = 1 | 2 | 4;
    EXPECT_EQ(util.GetFullPathRecordState(ctx, &write), kRtsStateValid);
    EXPECT_EQ(record->bWriteException, 0);
  }
  EXPECT_EQ(record->uiRapidWriteCount, 5u);
  auto plain = Node(u"W");
  EXPECT_EQ(util.GetFullPathRecordState(ctx, &plain), kRtsStateValid);
}

TEST_F(RecordStoreTest, RemoveByHashKeyTakesTheWholeBucketOfEveryTable) {
  // Keys chosen to share a bucket: every hash with the same low 13 bits.
  std::vector<std::u16string> keys;
  // 8191 is the mask of the default 8192 buckets, and "SEED" with its terminator is 10 bytes. The
  // loop tries P0, P1, P2 and so on until two keys fall in that bucket, with the hash taken over
  // the same bytes the store uses.
  const uint32_t target = ht_hash(u"SEED", 10) & 8191;
  for (int i = 0; keys.size() < 2; ++i) {
    std::u16string k = u"P";
    for (char ch : std::to_string(i)) k.push_back(static_cast<char16_t>(ch));
    if ((ht_hash(k.c_str(), static_cast<uint32_t>((k.size() + 1) * 2)) & 8191) == target) keys.push_back(k);
  }
  auto a = Node(keys[0]);
  Create(a, 0);
  auto b = Node(keys[1]);
  Create(b, 1);
  auto c = Node(keys[0]);
  util.GetFileCopyRecordState(ctx, &c);
  ASSERT_EQ(util.CreateRecord(ctx, &c, c.uiPathHash, 2), 1);
  auto unrelated = Node(u"UNRELATED");
  Create(unrelated, 0);
  // Given the hash of the first key, this also removes the second, whose record shares just the
  // bucket. UNRELATED has to lie in another bucket for one item to remain in table 0.
  EXPECT_EQ(util.RemoveRecordByHashKey(ctx, a.uiPathHash), 1);
  EXPECT_EQ(Table(0)->items, 1u);
  EXPECT_EQ(Table(1)->items, 0u);
  EXPECT_EQ(Table(2)->items, 0u);
  EXPECT_EQ(util.RemoveRecordByHashKey(ctx, a.uiPathHash), 0);
}

TEST_F(RecordStoreTest, FullBucketEvictsBackToThePool) {
  util.FreeCacheTable(ctx, true);
  ctx.uiBucketCount = 1;
  ctx.uiBucketDepth = 3;
  ASSERT_EQ(util.InitRTSHashTable(ctx), 1);
  // Five keys go into one bucket of depth three, so D pushes out A and E pushes out B. Of the
  // three left, two lie beyond the first, which gives the collision count of 2.
  for (char16_t c = u'A'; c <= u'E'; ++c) {
    auto node = Node(std::u16string(1, c));
    Create(node, 0);
  }
  EXPECT_EQ(Table(0)->items, 3u);
  EXPECT_EQ(Table(0)->collision, 2u);
  auto first = Node(u"A");
  EXPECT_EQ(util.GetFullPathRecordState(ctx, &first), kRtsStateNoRecord);
}

TEST_F(RecordStoreTest, FileCopyLifetimeAndTickWrap) {
  // The age is an unsigned difference, so a tick that wrapped still works: 0x100 - 0xFFFFFF00 is
  // 0x200, or 512. A record expires once its age reaches the limit, so 299999 is valid and 300000
  // is not, and a limit of 0 expires it at age 0.
  struct Case {
    uint32_t created, requested, expire, state;
  } cases[] = {
      {1000, 1000 + 299999, 300000, kRtsStateValid},
      {1000, 1000 + 300000, 300000, kRtsStateExpired},
      {0xFFFFFF00u, 0x100, 300000, kRtsStateValid},
      {5, 5, 0, kRtsStateExpired},
  };
  for (const Case& c : cases) {
    ctx.uiFileCopyExpireTime = c.expire;
    auto node = Node(u"COPY.TXT");
    node.ulFileIndexLow = 42;
    node.uiCountOfVirusScan = 8;
    util.GetFileCopyRecordState(ctx, &node);
    ASSERT_EQ(util.CreateRecord(ctx, &node, node.uiPathHash, 2), 1);
    // Pin the creation tick for the case.
    const_cast<_record_info_*>(RtsRecordOfEntry(Table(2)->listHead))->uiCreateTick = c.created;
    auto probe = Node(u"COPY.TXT");
    probe.uiRequestTick = c.requested;
    EXPECT_EQ(util.GetFileCopyRecordState(ctx, &probe), c.state) << c.created << " " << c.requested;
    if (c.state == kRtsStateValid) {
      EXPECT_EQ(probe.ulFileIndexLow, 42u);
      EXPECT_EQ(probe.uiCountOfVirusScan, 0u);  // not copied for file-copy hits
      auto again = Node(u"COPY.TXT");
      again.uiRequestTick = c.requested;
      EXPECT_EQ(util.GetFileCopyRecordState(ctx, &again), kRtsStateValid);
      // Each case must leave table 2 empty, because the next one takes listHead for its own
      // record. A valid record is removed here, while an expired one is dropped by the look-up
      // that reports it.
      util.RemoveRecord(ctx, &again, again.uiPathHash, 2);
    } else {
      auto after = Node(u"COPY.TXT");
      after.uiRequestTick = c.requested;
      EXPECT_EQ(util.GetFileCopyRecordState(ctx, &after), kRtsStateNoRecord);
    }
  }
  auto fullPath = Node(u"COPY.TXT");
  EXPECT_EQ(util.GetFullPathRecordState(ctx, &fullPath), kRtsStateNoRecord);
}

TEST_F(RecordStoreTest, RavageCountStopsAtThreeAndZeroes) {
  auto node = Node(u"RAV");
  Create(node, 0);
  auto op = Node(u"RAV", kRtsStateValid);
  // Two adds stay below the threshold and the third reaches it. A fourth leaves the count at 3.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(util.AddRavageCount(ctx, &op, 1), RTS_OK);
  EXPECT_EQ(util.GetRavageRecordState(ctx, &op), RTS_OK);
  EXPECT_EQ(op.iCacheRC, static_cast<uint32_t>(kRtsStateNotRavaged));
  util.AddRavageCount(ctx, &op, 1);
  util.GetRavageRecordState(ctx, &op);
  EXPECT_EQ(op.iCacheRC, static_cast<uint32_t>(kRtsStateRavaged));
  util.AddRavageCount(ctx, &op, 1);
  EXPECT_EQ(RtsRecordOfEntry(Table(0)->listHead)->usRavageCount, 3);

  auto knownAbsent = Node(u"RAV", kRtsStateNoRecord);
  // Zeroing comes before the add for the absent node, so a count of 1 below would show that the
  // add had gone through.
  util.ZeroRavageCount(ctx, &op);
  EXPECT_EQ(op.iCacheRC, static_cast<uint32_t>(kRtsStateValid));
  util.AddRavageCount(ctx, &knownAbsent, 1);  // the caller says there is none: nothing changes
  EXPECT_EQ(RtsRecordOfEntry(Table(0)->listHead)->usRavageCount, 0);
  util.GetRavageRecordState(ctx, &op);
  EXPECT_EQ(op.iCacheRC, static_cast<uint32_t>(kRtsStateNotRavaged));

  auto second = Node(u"SECOND");
  Create(second, 1);  // table 1 records are never counted
  auto secondOp = Node(u"SECOND", kRtsStateValid);
  for (auto fn : {&CRTSCacheUtil::GetRavageRecordState, &CRTSCacheUtil::ZeroRavageCount}) {
    // The call before left the state at no record, so it is set to valid again; otherwise the
    // second function would start from the answer it is expected to give.
    secondOp.iCacheRC = kRtsStateValid;
    (util.*fn)(ctx, &secondOp);
    EXPECT_EQ(secondOp.iCacheRC, static_cast<uint32_t>(kRtsStateNoRecord));
  }
  util.AddRavageCount(ctx, &secondOp, 1);
  EXPECT_EQ(secondOp.iCacheRC, static_cast<uint32_t>(kRtsStateNoRecord));
}

TEST_F(RecordStoreTest, PurgeEmptiesTablesResetsCountersAndDeletesCacheFile) {
  const rtstest::TempFolder folder;
  const auto path = folder / "Cache.dat";
  std::ofstream(path) << "x";
  ctx.strCacheFilePath = path.u16string();
  for (char16_t c = u'A'; c <= u'J'; ++c) {
    auto node = Node(std::u16string(3, c));
    Create(node, c % 2);
  }
  EXPECT_EQ(util.PurgeCacheTable(ctx), 1);
  EXPECT_FALSE(std::filesystem::exists(path));
  for (int i = 0; i < kRtsTableCount; ++i) {
    EXPECT_EQ(Table(i)->items, 0u);
    EXPECT_EQ(Table(i)->totalInsert, 0u);
    EXPECT_EQ(ht_total_query(Table(i)), 0u);
    const rtstest::LockedTable table = Table(i);
    EXPECT_EQ(table->emptyBucket, table->bucketCount);
  }
  EXPECT_EQ(util.PurgeCacheTable(ctx), 1);  // empty tables, no file: still fine
  auto node = Node(u"AFTER");
  Create(node, 0);
  EXPECT_EQ(Table(0)->items, 1u);
}

TEST_F(RecordStoreTest, FreeByIndexChecksTheIndexAndFreeTwiceIsHarmless) {
  EXPECT_EQ(util.FreeCacheTableByIndex(ctx, 3, false), 0);
  EXPECT_EQ(util.FreeCacheTableByIndex(ctx, -1, true), 0);
  EXPECT_NE(Table(0), nullptr);
  auto node = Node(u"Q");
  Create(node, 2);
  // With false the records go but the table stays, so its item count can still be read. The last
  // calls pass true, which also drops the tables, and a repeat on tables already gone has to
  // succeed.
  EXPECT_EQ(util.FreeCacheTableByIndex(ctx, 2, false), 1);
  EXPECT_EQ(Table(2)->items, 0u);
  EXPECT_EQ(util.InitRTSHashTableByIndex(ctx, 5), 0);
  EXPECT_EQ(util.FreeCacheTable(ctx, false), 1);
  EXPECT_EQ(util.FreeCacheTable(ctx, true), 1);
  EXPECT_EQ(util.FreeCacheTable(ctx, true), 1);
  EXPECT_EQ(Table(0), nullptr);
}

}  // namespace
