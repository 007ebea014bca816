// Function 6 and the CRC-difference event on the service object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "pluggable/rts_cache_interface.h"
#include "support/crc_db_fixture.h"
#include "support/crc_keys.h"
#include "support/file_call.h"
#include "support/store/locked_read.h"
#include "support/store/store_expect.h"
#include "tarnref/log.h"

namespace {

using crctest::Key;

// Drives the cache service through CallFunc as a host would. A path is scanned and recorded, the
// resulting node goes to function 6 with entry keys, and a CRC-difference event for one key then
// removes the records of the files that carry it. A further scan shows in iCacheRC whether a
// record survived. Scanning has to come first, because the scan fills in the node, path hash
// included, that function 6 is given. The helpers share one service object per test.
constexpr uint32_t kAddCrc = RTS_FN_ADD_CRC_ENTRIES, kScan = RTS_FN_SCAN_DECISION, kRecord = RTS_FN_RECORD_SCAN_RESULT,
                   kCopyLookup = RTS_FN_FILE_COPY_LOOKUP, kCopyRecord = RTS_FN_RECORD_FILE_COPY_RESULT,
                   kEvent = RTS_FN_HOST_EVENT;

using FileRequest = rtstest::FileCall;

class CrcServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(service.Init(u""), 1);
    // While this flag is off the CRC-difference event returns kOk and removes nothing, so tests
    // that expect a removal depend on it.
    service.SetRunningFlag(true);
  }
  void TearDown() override {
    rtstest::ExpectStoreInvariants(service.CacheContextForTest());
    // This covers failing calls too: tests that provoke error codes must also end with no item in
    // processing.
    EXPECT_EQ(service.ProcessingItemCount(), 0);
  }

  // Scans a path clean into table 0 (or 1) and returns its node, path hash included.
  _tarn_rts_cachenode Record(const std::u16string& path, uint8_t secondTable = 0) {
    FileRequest request(path);
    _tarn_rts_cachenode node{};
    node.bUseSecondTable = secondTable;
    EXPECT_EQ(service.CallFunc(kScan, &request.request, &node), rts::kOk);
    node.bCacheResult = 1;
    // The record call gets the node the scan filled, now with its verdict set, so the two calls
    // must share one node and one request.
    EXPECT_EQ(service.CallFunc(kRecord, &request.request, &node), rts::kOk);
    return node;
  }
  // Looks the path up without recording a result, so asking about a removed file does not put its
  // record back.
  uint32_t State(const std::u16string& path) {
    FileRequest request(path);
    _tarn_rts_cachenode node{};
    EXPECT_EQ(service.CallFunc(kScan, &request.request, &node), rts::kOk);
    return node.iCacheRC;
  }
  // A scan alone yields the hash. Candidate paths can be probed this way without adding records,
  // which keeps the item counts predictable.
  uint32_t HashOfPath(const std::u16string& path) {
    FileRequest request(path);
    _tarn_rts_cachenode node{};
    EXPECT_EQ(service.CallFunc(kScan, &request.request, &node), rts::kOk);
    return node.uiPathHash;
  }
  // Function 6 with the given entry seeds for the node's file.
  int32_t AddCrcs(_tarn_rts_cachenode node, const std::vector<uint32_t>& seeds) {
    // The count is the full number of seeds, while the copy below stops at kRtsMaxCrcEntries.
    // Eleven seeds give a node that claims eleven entries but holds ten, without writing past the
    // array.
    node.uiNumCrcEntries = static_cast<uint32_t>(seeds.size());
    for (size_t i = 0; i < seeds.size() && i < kRtsMaxCrcEntries; ++i) {
      std::memcpy(node.CrcEntries[i], Key(seeds[i]).data(), kRtsCrcKeyBytes);
    }
    return service.CallFunc(kAddCrc, &node, nullptr);
  }
  int32_t CrcDifference(const uint8_t* key) {
    RTS_EventRecord event{};
    event.uiEventID = RTS_EVENT_CRC_DIFFERENCE;
    event.crc.pCrcKey = key;
    return service.CallFunc(kEvent, &event, nullptr);
  }
  // The key has to live only until CallFunc returns, and the temporary lasts to the end of this
  // full expression.
  int32_t CrcDifference(uint32_t seed) { return CrcDifference(Key(seed).data()); }
  uint32_t Items(int table) { return rtstest::TableItems(service.CacheContextForTest().Tables[table]); }

  IRTSCacheInterface service{nullptr};
};

TEST_F(CrcServiceTest, CrcDifferenceRemovesEveryFileThatCarriesTheEntry) {
  const auto a = Record(u"c:\\a.exe");
  const auto b = Record(u"c:\\b.exe");
  const auto c = Record(u"c:\\c.exe");
  ASSERT_EQ(AddCrcs(a, {1, 2}), rts::kOk);
  ASSERT_EQ(AddCrcs(b, {1}), rts::kOk);
  ASSERT_EQ(AddCrcs(c, {3}), rts::kOk);
  // Entry 1 is carried by a.exe and b.exe but not by c.exe, so one event has to remove two records
  // and leave the third.
  EXPECT_EQ(CrcDifference(1), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateNoRecord);
  EXPECT_EQ(State(u"c:\\b.exe"), kRtsStateNoRecord);
  EXPECT_EQ(State(u"c:\\c.exe"), kRtsStateValid);
  // a.exe left the index with all its entries: cached again, entry 2 no longer reaches it.
  Record(u"c:\\a.exe");
  EXPECT_EQ(CrcDifference(2), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateValid);
  EXPECT_EQ(CrcDifference(3), rts::kOk);
  EXPECT_EQ(State(u"c:\\c.exe"), kRtsStateNoRecord);
}

// The index hands back path hashes, not paths, so the event cannot single out one record: whatever
// shares the bucket of a listed hash goes with it.
TEST_F(CrcServiceTest, RemovalTakesTheWholeBucketInAllThreeTables) {
  const std::u16string path = u"c:\\shared\\bucket.dll";
  const auto file = Record(path);
  const uint32_t mask = rtstest::LockedTable(service.CacheContextForTest().Tables[0])->mask;
  // Another path of the same bucket, a table-1 record of the same bucket, and a
  // file-copy record under the same key text (same hash, table 2).
  std::u16string mate, second;
  // Runs until two candidates have landed in the bucket of bucket.dll: the first becomes mate, the
  // next one second.
  for (int i = 0; mate.empty() || second.empty(); ++i) {
    const std::string number = std::to_string(i);
    const std::u16string candidate = u"c:\\m" + std::u16string(number.begin(), number.end());
    // The bucket is the hash masked to its low bits. With a mask of 0xff, for example, hashes
    // 0x1234 and 0x5634 would both fall into bucket 0x34.
    if ((HashOfPath(candidate) & mask) != (file.uiPathHash & mask)) continue;
    (mate.empty() ? mate : second) = candidate;
  }
  Record(mate);
  Record(second, 1);
  FileRequest copy(u"d:\\copy\\bucket.dll", path);
  _tarn_rts_cachenode copyNode{};
  ASSERT_EQ(service.CallFunc(kCopyLookup, &copy.request, &copyNode), rts::kOk);
  copyNode.bCacheResult = 1;
  ASSERT_EQ(service.CallFunc(kCopyRecord, &copy.request, &copyNode), rts::kOk);
  const auto other = Record(u"c:\\elsewhere.exe");
  // If this path shared the bucket, it would rightly be removed too and the last check would fail
  // for the wrong reason.
  ASSERT_NE(other.uiPathHash & mask, file.uiPathHash & mask);
  // Table 0 holds bucket.dll, mate and elsewhere.exe, table 1 holds second, and table 2 holds the
  // file-copy record.
  ASSERT_EQ(Items(0), 3u);
  ASSERT_EQ(Items(1), 1u);
  ASSERT_EQ(Items(2), 1u);

  ASSERT_EQ(AddCrcs(file, {7}), rts::kOk);
  EXPECT_EQ(CrcDifference(7), rts::kOk);
  // The one record left is elsewhere.exe, whose bucket was not touched.
  EXPECT_EQ(Items(0), 1u);
  EXPECT_EQ(Items(1), 0u);
  EXPECT_EQ(Items(2), 0u);
  EXPECT_EQ(State(u"c:\\elsewhere.exe"), kRtsStateValid);
}

TEST_F(CrcServiceTest, UnknownCrcRemovesNothing) {
  const auto a = Record(u"c:\\a.exe");
  ASSERT_EQ(AddCrcs(a, {1}), rts::kOk);
  // A key that no file carries is a normal outcome, not an error.
  EXPECT_EQ(CrcDifference(42), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateValid);
}

TEST_F(CrcServiceTest, EntryCountsAndArguments) {
  const auto a = Record(u"c:\\a.exe");
  // Zero entries is a valid request that adds nothing.
  EXPECT_EQ(AddCrcs(a, {}), rts::kOk);
  EXPECT_EQ(service.CallFunc(kAddCrc, nullptr, nullptr), rts::kErrBadArgument);
  // Eleven entries: refused before any is added (and nothing past the ten is read).
  std::vector<uint32_t> eleven{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(AddCrcs(a, eleven), rts::kErrBadArgument);
  _tarn_rts_cachenode huge = a;
  // The largest 32-bit count checks that the limit is applied to the unsigned value: read as a
  // signed int it would be -1 and pass a test for "more than ten".
  huge.uiNumCrcEntries = 0xffffffffu;
  EXPECT_EQ(service.CallFunc(kAddCrc, &huge, nullptr), rts::kErrBadArgument);
  EXPECT_EQ(CrcDifference(1), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateValid) << "entry 1 was not added";
  // Ten is the most, and every one of them is added.
  eleven.pop_back();
  ASSERT_EQ(AddCrcs(a, eleven), rts::kOk);
  // Entry 10 is the last in the list, so its event proves that the insert loop ran to the end.
  EXPECT_EQ(CrcDifference(10), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateNoRecord);
}

// The event key is compared whole, including a byte that function 6 left at zero. With key[17] set
// to 1 it matches nothing; back at 0 it finds a.exe.
TEST_F(CrcServiceTest, EntriesAreKeyedWithTwoZeroBytes) {
  const auto a = Record(u"c:\\a.exe");
  ASSERT_EQ(AddCrcs(a, {5}), rts::kOk);
  crctest::CrcKey key = Key(5);
  key[17] = 1;  // not the key function 6 made
  EXPECT_EQ(CrcDifference(key.data()), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateValid);
  key[17] = 0;
  EXPECT_EQ(CrcDifference(key.data()), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateNoRecord);
}

TEST_F(CrcServiceTest, EventNeedsTheRunningFlagAndAKey) {
  const auto a = Record(u"c:\\a.exe");
  ASSERT_EQ(AddCrcs(a, {1}), rts::kOk);
  EXPECT_EQ(CrcDifference(nullptr), rts::kErrCrcNoKey);
  service.SetRunningFlag(false);
  // The running flag is checked before the key: the same null key that gave kErrCrcNoKey above now
  // returns kOk.
  EXPECT_EQ(CrcDifference(nullptr), rts::kOk);
  EXPECT_EQ(CrcDifference(1), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateValid) << "ignored while not running";
}

TEST_F(CrcServiceTest, FailingInsertEndsTheRequestAndKeepsEarlierEntries) {
  const auto a = Record(u"c:\\a.exe");
  {
    // Entry 1 goes in, entry 2 fails and entry 3 is not tried. The inner scope ends the fault, so
    // the events below run on a working database.
    crctest::StepFault fault(2, sqliteapi::kIoError);  // the second entry's insert
    EXPECT_EQ(AddCrcs(a, {1, 2, 3}), rts::kErrCrcInsert);
  }
  // Entry 3 is checked before entry 1, because the event for entry 1 removes the record and
  // nothing could be told from it afterwards.
  EXPECT_EQ(CrcDifference(3), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateValid) << "entries after the failing one are not added";
  EXPECT_EQ(CrcDifference(1), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateNoRecord) << "the entry before it was";
}

TEST_F(CrcServiceTest, FailingListingFailsTheEventAndKeepsTheRecords) {
  tarnref::SetLogLevels("3");
  tarnref::LogCapture capture;
  const auto a = Record(u"c:\\a.exe");
  const auto b = Record(u"c:\\b.exe");
  ASSERT_EQ(AddCrcs(a, {1}), rts::kOk);
  ASSERT_EQ(AddCrcs(b, {1}), rts::kOk);
  {
    // Two files carry entry 1, so the fault strikes with the listing still incomplete. Neither
    // record may go, not even for a path already listed.
    crctest::StepFault fault(2, sqliteapi::kIoError);
    EXPECT_EQ(CrcDifference(1), rts::kErrCrcPurge);
  }
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateValid);
  EXPECT_EQ(State(u"c:\\b.exe"), kRtsStateValid);
  bool logged = false;
  for (const auto& entry : capture.Entries()) {
    logged |= entry.level == 3 && entry.file == u"rtsCacheUtil" &&
              entry.text == u"CRTSCacheUtil::CallFunc Failed to allocate memory during Purge Realtime cache";
  }
  EXPECT_TRUE(logged);
  tarnref::ClearLogLevels();
  // The index is intact: the next event removes both.
  EXPECT_EQ(CrcDifference(1), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateNoRecord);
  EXPECT_EQ(State(u"c:\\b.exe"), kRtsStateNoRecord);
}

TEST_F(CrcServiceTest, PurgeEventAndReInitEmptyTheIndex) {
  tarnref::LogCapture quiet;
  auto a = Record(u"c:\\a.exe");
  ASSERT_EQ(AddCrcs(a, {1}), rts::kOk);
  RTS_EventRecord purge{};
  purge.uiEventID = RTS_EVENT_PURGE;
  ASSERT_EQ(service.CallFunc(kEvent, &purge, nullptr), rts::kOk);
  // The record is made again because the purge removed it too. Without it the scan would report no
  // record whether or not the index had been emptied.
  a = Record(u"c:\\a.exe");
  EXPECT_EQ(CrcDifference(1), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateValid) << "the purge emptied the index";

  ASSERT_EQ(AddCrcs(a, {2}), rts::kOk);
  ASSERT_EQ(service.DeInit(), 1);
  ASSERT_EQ(service.Init(u""), 1);
  Record(u"c:\\a.exe");
  EXPECT_EQ(CrcDifference(2), rts::kOk);
  EXPECT_EQ(State(u"c:\\a.exe"), kRtsStateValid) << "a new Init starts with an empty index";
}

}  // namespace
