#include <gtest/gtest.h>

#include <functional>

#include "rtscache/rtscache.h"
#include "support/persist_fixture.h"
#include "support/store/locked_read.h"

namespace persisttest {
namespace {

class SnapshotReader : public StoreTest {
 protected:
  // The base class sets up first and tears down last, with the log levels switched on and off
  // inside that span. Levels left on would carry over into later tests.
  void SetUp() override {
    StoreTest::SetUp();
    tarnref::SetLogLevels("Plugin Realtime Cache=3");
  }
  void TearDown() override {
    tarnref::ClearLogLevels();
    StoreTest::TearDown();
  }
  tarnref::LogCapture capture;
};

const _record_info_ kA = MakeRecord(u"C:\\DIR\\A.TXT", 1);
const _record_info_ kB = MakeRecord(u"C:\\DIR\\B.TXT", 2);
const _record_info_ kC = MakeRecord(u"E:\\C.DLL", 3);

TEST_F(SnapshotReader, RoundTripRestoresRecordsHistoryAndOrder) {
  Put(0, kA);
  Put(0, kB);
  Put(1, kC);
  for (uint32_t v : {7u, 8u, 9u}) history.AddVer(v);
  const std::string image = Save();
  util.PurgeCacheTable(ctx);
  history.Clear();

  ASSERT_EQ(Load(image), RTS_OK);
  const auto t0 = Records(0);
  ASSERT_EQ(t0.size(), 2u);
  EXPECT_TRUE(SameRecord(t0[0], kA));
  EXPECT_TRUE(SameRecord(t0[1], kB));
  const auto t1 = Records(1);
  ASSERT_EQ(t1.size(), 1u);
  EXPECT_TRUE(SameRecord(t1[0], kC));
  EXPECT_EQ(history.GetVersions(), (std::vector<uint32_t>{7, 8, 9}));
  // Loaded records are found by the scan path's own look-up.
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  std::memcpy(node.szFileName, kC.szFileName, sizeof(kC.szFileName));
  node.uiFileNameLength = kC.uiFileNameLength;
  EXPECT_EQ(util.GetFullPathRecordState(ctx, &node), kRtsStateValid);
  EXPECT_EQ(node.uiCountOfVirusScan, kC.uiCountOfVirusScan);
  // Counters are those of the load: one insertion per record.
  EXPECT_EQ(rtstest::LockedTable(ctx.Tables[0])->totalInsert, 2u);
}

TEST_F(SnapshotReader, StoredHashIsUsedAsIs) {
  _record_info_ odd = kA;
  odd.uiPathHash = 0x12345678;
  ASSERT_EQ(Load(Image::Standard({odd}, {}).Bytes()), RTS_OK);
  ASSERT_EQ(Items(0), 1u);
  EXPECT_EQ(rtstest::LockedTable(ctx.Tables[0])->listHead->hash, 0x12345678u);
}

TEST_F(SnapshotReader, LongestKeyIsAccepted) {
  // 259 units and the terminator just fill the key buffer. A length of 260 is refused in the test
  // of unreadable records.
  const _record_info_ longest = MakeRecord(std::u16string(259, u'X'), 4);
  ASSERT_EQ(Load(Image::Standard({longest}, {}).Bytes()), RTS_OK);
  EXPECT_EQ(Items(0), 1u);
}

// A snapshot that does not fit is refused before any record is read.
struct Refusal {
  const char* name;
  // Runs after the loop has reset the context to depth 50, mode off and type 0, so a case sets
  // only what differs from that.
  std::function<void(RTS_CacheContext&)> configure;
  std::string image;
  uint32_t currentVersion;
  std::u16string message;
};

TEST_F(SnapshotReader, RefusedSnapshotsLeaveTheTablesEmpty) {
  const auto on = [](RTS_CacheContext& c) {
    c.bThresholdMode = true;
    c.uiPatternType = 1;
  };
  const auto none = [](RTS_CacheContext&) {};
  Image badMagic;
  // Cutting the first 4 bytes off a good image and putting another signature before the rest
  // leaves the signature as the only fault.
  badMagic.U32(0x454502).Raw(Image::Standard({kA}, {}).Bytes().substr(4));
  Image badVersion;
  // Here 8 bytes are replaced: the right signature is written again, followed by format version 4
  // in place of 3.
  badVersion.U32(0x454501).U32(4).Raw(Image::Standard({kA}, {}).Bytes().substr(8));
  Image deep;
  // The image itself is ordinary, with depth 50. Its case sets the context to 40, hence 0x32
  // against 0x28 in the message.
  deep.Header(50).History({}).U32(2).Section(0, {kA}).Section(1, {});
  Image modeOn;
  modeOn.Header(50, 1, 0).History({}).U32(2).Section(0, {kA}).Section(1, {});
  Image modeTwo;  // any non-zero byte means on
  modeTwo.Header(50, 2, 1).History({}).U32(2).Section(0, {kA}).Section(1, {});
  Image typeDiffers;
  // The image has type 2 while the case's context has type 1 with the mode on, so the mode check
  // passes and the type check refuses.
  typeDiffers.Header(50, 1, 2).History({}).U32(2).Section(0, {kA}).Section(1, {});
  Image newer;
  // The newest stored version is 102, or 0x66, and the case loads with 101, or 0x65, as the
  // current one.
  newer.Header(50, 1, 1).History({100, 101, 102}).U32(2).Section(0, {kA}).Section(1, {});
  Image threeTables;
  // The count of 3 is refused on its own, although the sections after it are well formed; no
  // record of table 0 gets in.
  threeTables.Header().History({}).U32(3).Section(0, {kA}).Section(1, {}).Section(2, {});
  Image noTables;
  noTables.Header().History({}).U32(0);

  // An empty stream is refused by the signature check, since the missing number reads as 0; there
  // is no separate code for it.
  const std::vector<Refusal> cases = {
      {"zero bytes", none, "", 0, u"Serialize magic number is not match!! magicNumber=0 SerializeMagicNumber=0x454501"},
      {"signature", none, badMagic.Bytes(), 0,
       u"Serialize magic number is not match!! magicNumber=0x454502 SerializeMagicNumber=0x454501"},
      {"format version", none, badVersion.Bytes(), 0,
       u"Serialize version is not match!! version=0x4 SerializeVersion=0x3"},
      {"bucket depth", [](RTS_CacheContext& c) { c.uiBucketDepth = 40; }, deep.Bytes(), 0,
       u"Serialize cache depth is not match!! depth = 0x32 SerializeDepth = 0x28"},
      {"threshold mode", none, modeOn.Bytes(), 0, u" ThresholdMode = 1 SerializeThresholdMode = 0"},
      {"threshold byte 2 against off", none, modeTwo.Bytes(), 0, u" ThresholdMode = 1 SerializeThresholdMode = 0"},
      {"pattern type", on, typeDiffers.Bytes(), 500, u"Serialize pattern type is not match!! patternType =0x2"},
      {"version order", on, newer.Bytes(), 101,
       u"current pattern version < last pattern version!! current =0x65 last = 0x66"},
      {"table count", none, threeTables.Bytes(), 0,
       u"Cache count is not match!! cacheCount=0x3 SerializeCacheCount=0x2"},
      {"no tables", none, noTables.Bytes(), 0, u"Cache count is not match!! cacheCount=0 SerializeCacheCount=0x2"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // The context is shared by all cases, so what an earlier configure changed has to be undone
    // before the next one runs.
    ctx.uiBucketDepth = 50;
    ctx.bThresholdMode = false;
    ctx.uiPatternType = 0;
    c.configure(ctx);
    capture.Clear();
    EXPECT_EQ(Load(c.image, c.currentVersion), RTS_ERR_SNAPSHOT_MISMATCH);
    EXPECT_EQ(Items(0) + Items(1), 0u);
    // Comparing the whole list shows that the load stops at the first mismatch and logs nothing
    // more.
    EXPECT_EQ(capture.Texts(), std::vector<std::u16string>{c.message});
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_EQ(capture.Entries()[0].level, 5u);
    EXPECT_EQ(capture.Entries()[0].file, u"rtsCacheUtil");
  }
}

TEST_F(SnapshotReader, VersionOrderRefusalKeepsTheStoredHistory) {
  ctx.bThresholdMode = true;
  ctx.uiPatternType = 1;
  Image image;
  image.Header(50, 1, 1).History({100, 101, 102}).U32(2).Section(0, {kA}).Section(1, {});
  // The history is read into place before its newest version is compared with the current one. 102
  // is above 101, so the load is refused, yet all three versions are already there.
  EXPECT_EQ(Load(image.Bytes(), 101), RTS_ERR_SNAPSHOT_MISMATCH);
  EXPECT_EQ(history.GetVersions(), (std::vector<uint32_t>{100, 101, 102}));
  // The current version itself, or a newer one, is accepted.
  history.Clear();
  // 102 against 102 passes, because only a current version below the stored one is refused.
  EXPECT_EQ(Load(image.Bytes(), 102), RTS_OK);
  EXPECT_EQ(Items(0), 1u);
}

TEST_F(SnapshotReader, ThresholdModeOffIgnoresPatternTypeAndVersionOrder) {
  Image image;
  image.Header(50, 0, 2).History({100, 101, 102}).U32(2).Section(0, {kA}).Section(1, {kB});
  // Type 1 against the stored 2, and current version 5 against the stored 102, would each refuse
  // this image if the mode were on.
  ctx.uiPatternType = 1;
  EXPECT_EQ(Load(image.Bytes(), 5), RTS_OK);
  EXPECT_EQ(Items(0), 1u);
  EXPECT_EQ(Items(1), 1u);
}

TEST_F(SnapshotReader, LongerHistoryThanCapacityKeepsTheNewest) {
  history.SetCapacity(15);
  std::vector<uint32_t> twenty;
  for (uint32_t v = 1; v <= 20; ++v) twenty.push_back(v);
  Image image;
  image.Header().History(twenty).U32(2).Section(0, {}).Section(1, {});
  EXPECT_EQ(Load(image.Bytes()), RTS_OK);
  // With room for 15 of the 20 versions, 1 to 5 drop out and 6 to 20 remain in order.
  EXPECT_EQ(history.GetVersions(), std::vector<uint32_t>(twenty.begin() + 5, twenty.end()));
}

TEST_F(SnapshotReader, DuplicatePathKeepsTheFirstCopy) {
  _record_info_ again = kA;
  // The differing scan count tells the two copies apart: a loader that overwrote the first would
  // leave 77. The refused insert is logged, but the load goes on to kB and still answers success.
  again.uiCountOfVirusScan = 77;
  EXPECT_EQ(Load(Image::Standard({kA, again, kB}, {}).Bytes()), RTS_OK);
  const auto t0 = Records(0);
  ASSERT_EQ(t0.size(), 2u);
  EXPECT_TRUE(SameRecord(t0[0], kA));
  EXPECT_TRUE(SameRecord(t0[1], kB));
  EXPECT_TRUE(HasText(capture, u"Insert data record failed. hash_ret=0xffffffff file=C:\\DIR\\A.TXT"));
}

TEST_F(SnapshotReader, CutRightAfterTheFirstTableKeepsIt) {
  const Image full = Image::Standard({kA, kB}, {kC});
  // 25 bytes run from the signature to the table count, 8 hold the first section's index and
  // record count, and two records take 568 each. The cut at 1169 thus falls exactly where the
  // second section would start, whose index then reads as 0 instead of 1.
  const std::string cut = full.Cut(25 + 8 + 2 * 568);
  EXPECT_EQ(Load(cut), RTS_ERR_SNAPSHOT_MISMATCH);
  EXPECT_EQ(Items(0), 2u);
  EXPECT_EQ(Items(1), 0u);
  EXPECT_TRUE(HasText(capture, u"Cache index is not match!! cacheIndex=0 SerializeCaches[i]=0x1"));
}

TEST_F(SnapshotReader, MissingSecondTableAtSaveFailsAtItsIndexWithTheFirstLoaded) {
  Put(0, kA);
  ASSERT_EQ(util.FreeCacheTableByIndex(ctx, 1, true), 1);
  const std::string image = Save();
  util.PurgeCacheTable(ctx);
  // Table 1 has to exist again before the load, so that the failure stems from the section absent
  // in the image and not from an absent table.
  ASSERT_EQ(util.InitRTSHashTableByIndex(ctx, 1), 1);
  EXPECT_EQ(Load(image), RTS_ERR_SNAPSHOT_MISMATCH);
  EXPECT_EQ(Items(0), 1u);
  EXPECT_TRUE(HasText(capture, u"Cache index is not match!! cacheIndex=0 SerializeCaches[i]=0x1"));
}

// Unreadable records: every table is emptied and the cache file deleted.
TEST_F(SnapshotReader, UnreadableRecordsPurgeEverythingAndDeleteTheCacheFile) {
  rtstest::TempFolder folder;
  const auto cacheFile = folder / "Cache.dat";
  // The images are loaded from memory; this path tells the purge which file to delete.
  ctx.strCacheFilePath = cacheFile.u16string();

  _record_info_ tooLong = kB;
  // One more than the longest key, which leaves no room for the terminator.
  tooLong.uiFileNameLength = 260;
  _record_info_ unterminated = kB;
  // The unit at the index given by the length has to be zero. Here the length itself is in range
  // and only the terminator is overwritten.
  unterminated.szFileName[kB.uiFileNameLength] = u'Z';
  _record_info_ hugeLength = kB;
  // Adding one to this length wraps to 0 in 32 bits, so it must be refused before any arithmetic
  // is done with it.
  hugeLength.uiFileNameLength = 0xFFFFFFFFu;
  Image countTooLarge;
  // Section 1 is written by hand: it claims 2^32-1 records and holds one. Item 0 is read, and the
  // load fails at item 1, where the stream ends.
  countTooLarge.Header().History({}).U32(2).Section(0, {kA}).U32(1).U32(0xFFFFFFFFu).Raw(RecordBytes(kC));
  // 41 bytes of fixed parts, the whole of kA and kB, and 100 bytes of kC: the cut lies inside item
  // 1 of table 1.
  const std::string cutInSecond = Image::Standard({kA}, {kB, kC}).Cut(41 + 568 + 568 + 100);

  struct Case {
    const char* name;
    std::string image;
    std::u16string message;
  };
  const std::vector<Case> cases = {
      {"cut inside the second table", cutInSecond, u"Read data record failed. cacheIndex=0x1 item=0x1"},
      {"record count beyond the stream", countTooLarge.Bytes(), u"Read data record failed. cacheIndex=0x1 item=0x1"},
      {"key length 260", Image::Standard({kA}, {tooLong}).Bytes(), u"Read data record failed. cacheIndex=0x1 item=0"},
      {"key length 2^32-1", Image::Standard({kA}, {hugeLength}).Bytes(),
       u"Read data record failed. cacheIndex=0x1 item=0"},
      {"key not terminated", Image::Standard({kA, unterminated}, {}).Bytes(),
       u"Read data record failed. cacheIndex=0 item=0x1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case's purge deletes the file, so it is written anew for the next one.
    WriteFileBytes(cacheFile, "old");
    capture.Clear();
    EXPECT_EQ(Load(c.image), RTS_ERR_CACHE_FILE_DECRYPT);
    // In most cases kA was already in table 0 when table 1 failed; the purge has to take finished
    // tables too.
    EXPECT_EQ(Items(0) + Items(1), 0u);
    EXPECT_FALSE(std::filesystem::exists(cacheFile));
    EXPECT_TRUE(HasText(capture, c.message));
    rtstest::ExpectStoreInvariants(ctx);
  }
}

TEST_F(SnapshotReader, HistoryCountBeyondTheStreamEndsLikeATruncatedStream) {
  history.SetCapacity(15);
  Image image;
  // Only two versions follow the huge count. The zeros read after them push out 100 and 101 and
  // fill all 15 places; the table count then reads as 0 too, and there the load is refused.
  image.Header().U32(0xFFFFFFFFu).U32(100).U32(101);
  EXPECT_EQ(Load(image.Bytes()), RTS_ERR_SNAPSHOT_MISMATCH);
  // Past the end every version reads as 0, as a cut stream gives them.
  EXPECT_EQ(history.GetVersions(), std::vector<uint32_t>(15, 0));
  EXPECT_TRUE(HasText(capture, u"Cache count is not match!! cacheCount=0 SerializeCacheCount=0x2"));
  // A short cut gives the same zeros for the versions it lost.
  history.Clear();
  Image shortCut;
  shortCut.Header().U32(3).U32(100);
  EXPECT_EQ(Load(shortCut.Bytes()), RTS_ERR_SNAPSHOT_MISMATCH);
  EXPECT_EQ(history.GetVersions(), (std::vector<uint32_t>{100, 0, 0}));
}

TEST_F(SnapshotReader, NoMemoryForARecordPurgesWithItsCode) {
  rtstest::TempFolder folder;
  const auto cacheFile = folder / "Cache.dat";
  ctx.strCacheFilePath = cacheFile.u16string();
  WriteFileBytes(cacheFile, "old");
  // Without a pool no chunk can be had.
  RtsObjectPool* pool = nullptr;
  {
    CLockGuard guard(ctx.PoolLock);
    std::swap(pool, ctx.pObjectPool);
  }
  const int32_t result = Load(Image::Standard({kA}, {}).Bytes());
  {
    CLockGuard guard(ctx.PoolLock);
    ctx.pObjectPool = pool;
  }
  EXPECT_EQ(result, RTS_ERR_NO_MEMORY);
  EXPECT_TRUE(HasText(capture, u"Allocate data record failed"));
  EXPECT_FALSE(std::filesystem::exists(cacheFile));
}

TEST_F(SnapshotReader, FullBucketEvictsDuringTheLoad) {
  util.FreeCacheTable(ctx, true);
  ctx.uiBucketCount = 1;
  ctx.uiBucketDepth = 2;
  ASSERT_EQ(util.InitRTSHashTable(ctx), 1);
  Image image;
  image.Header(2).History({}).U32(2).Section(0, {kA, kB, kC}).Section(1, {});
  EXPECT_EQ(Load(image.Bytes()), RTS_OK);
  const auto t0 = Records(0);
  ASSERT_EQ(t0.size(), 2u);
  EXPECT_TRUE(SameRecord(t0[0], kB));
  EXPECT_TRUE(SameRecord(t0[1], kC));
  EXPECT_EQ(rtstest::LockedTable(ctx.Tables[0])->collision, 1u);
}

}  // namespace
}  // namespace persisttest
