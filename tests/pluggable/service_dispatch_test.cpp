#include <gtest/gtest.h>

#include <boost/pool/pool.hpp>
#include <cstring>
#include <string>

#include "common/result_codes.h"
#include "pluggable/rts_cache_interface.h"
#include "rtscache/rtscache.h"
#include "support/file_call.h"
#include "support/store/locked_read.h"
#include "support/store/store_expect.h"

namespace {

// Lookup and record functions come in pairs: 8 with 9 for full paths, 10 with 11 for file copies.
// The pairs keep separate records.
constexpr uint32_t kScan = 8, kRecord = 9, kCopyLookup = 10, kCopyRecord = 11;

using FileRequest = rtstest::FileCall;
using rtstest::EmptyNode;

// GoogleTest builds a new fixture object for each test, so records and settings of one test cannot
// reach another.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(service.Init(u""), 1); }
  void TearDown() override {
    rtstest::ExpectStoreInvariants(service.CacheContextForTest());
    EXPECT_EQ(service.ProcessingItemCount(), 0);
  }

  // Function 8, then function 9 with the outcome: the scanner's round trip.
  _tarn_rts_cachenode ScanAndRecord(const std::u16string& path, bool clean, uint8_t secondTable = 0) {
    // The same node goes through both calls, because function 9 works with the state and key that
    // function 8 left in it. With clean false, an existing record is removed.
    FileRequest request(path);
    auto node = EmptyNode();
    node.bUseSecondTable = secondTable;
    EXPECT_EQ(service.CallFunc(kScan, &request.request, &node), rts::kOk);
    node.bCacheResult = clean ? 1 : 0;
    EXPECT_EQ(service.CallFunc(kRecord, &request.request, &node), rts::kOk);
    return node;
  }
  // Asks with a fresh node and records nothing, so it can be used between steps without changing
  // which records exist. 1 means no usable record was found.
  uint8_t ScanNeeded(const std::u16string& path) {
    FileRequest request(path);
    auto node = EmptyNode();
    EXPECT_EQ(service.CallFunc(kScan, &request.request, &node), rts::kOk);
    return node.bScanNeeded;
  }

  IRTSCacheInterface service{nullptr};
};

TEST(ServiceLifecycle, RefusesBeforeInitAndAfterDeInit) {
  IRTSCacheInterface service(nullptr);
  for (uint32_t id : {0u, 1u, 8u, 15u, 24101u, RTS_COMMAND_DUMP, 999u}) {
    EXPECT_EQ(service.CallFunc(id, nullptr, nullptr), rts::kErrNotInitialized) << id;
  }
  EXPECT_EQ(service.ProcessingItemCount(), 0);
  ASSERT_EQ(service.Init(u"cache.dat"), 1);
  EXPECT_EQ(service.CacheContextForTest().strCacheFilePath, u"cache.dat");
  EXPECT_EQ(service.DeInit(), 1);
  EXPECT_EQ(service.CallFunc(8, nullptr, nullptr), rts::kErrNotInitialized);
  EXPECT_EQ(rtstest::PoolOf(service.CacheContextForTest()), nullptr);
  EXPECT_EQ(rtstest::LockedTable(service.CacheContextForTest().Tables[0]), nullptr);
  EXPECT_EQ(service.DeInit(), 1);   // a second run finds nothing to free
  ASSERT_EQ(service.Init(u""), 1);  // and a fresh store can be built again
  EXPECT_EQ(rtstest::TableItems(service.CacheContextForTest().Tables[0]), 0u);
}

TEST_F(ServiceTest, UnsupportedFunctionIDs) {
  // The arguments are null here too, but an unsupported number is reported as such and not as a
  // bad argument.
  for (uint32_t id : {3u, 4u, 16u, 24102u, 0xffffffffu}) {
    EXPECT_EQ(service.CallFunc(id, nullptr, nullptr), rts::kErrNotSupported) << id;
  }
}

TEST_F(ServiceTest, NullArgumentsAreBadArguments) {
  FileRequest request(u"c:\\a");
  auto node = EmptyNode();
  // This request is complete except for its path pointer, so the third check below covers a null
  // inside the structure.
  FileRequest noPath(u"c:\\a");
  noPath.request.pszFullPath = nullptr;
  for (uint32_t id : {kScan, kRecord, kCopyLookup, kCopyRecord}) {
    EXPECT_EQ(service.CallFunc(id, nullptr, &node), rts::kErrBadArgument) << id;
    EXPECT_EQ(service.CallFunc(id, &request.request, nullptr), rts::kErrBadArgument) << id;
    EXPECT_EQ(service.CallFunc(id, &noPath.request, &node), rts::kErrBadArgument) << id;
  }
  // These functions take their one argument in the first pointer; the second is null in valid
  // calls as well.
  for (uint32_t id : {1u, 2u, 5u, 7u, 12u, 13u, 14u, 15u}) {
    EXPECT_EQ(service.CallFunc(id, nullptr, nullptr), rts::kErrBadArgument) << id;
  }
}

TEST_F(ServiceTest, SettingsFunctions) {
  uint32_t value = 100;
  EXPECT_EQ(service.CallFunc(1, &value, nullptr), rts::kOk);
  value = 7;
  EXPECT_EQ(service.CallFunc(2, &value, nullptr), rts::kOk);
  value = 0;
  EXPECT_EQ(service.CallFunc(7, &value, nullptr), rts::kOk);
  const std::u16string folder(600, u'd');
  EXPECT_EQ(service.CallFunc(12, const_cast<char16_t*>(folder.c_str()), nullptr), rts::kOk);
  RTS_CacheContext& ctx = service.CacheContextForTest();
  EXPECT_EQ(ctx.uiBucketCount, 100u);
  EXPECT_EQ(ctx.uiBucketDepth, 7u);
  EXPECT_EQ(ctx.uiFileCopyExpireTime, 0u);
  EXPECT_EQ(ctx.strDumpFolder.Get(), folder);
  // Bucket settings act on tables built afterwards.
  EXPECT_EQ(rtstest::LockedTable(ctx.Tables[0])->bucketCount, 8192u);
}

TEST_F(ServiceTest, ScanPathLengthsAndUpperCasedKey) {
  // Valid lengths run from 1 to 259. The two refused values lie just outside, and 259 itself is
  // accepted below.
  for (uint32_t length : {0u, 260u}) {
    FileRequest request(std::u16string(260, u'a'));
    request.request.uiFullPathLength = length;
    auto node = EmptyNode();
    // An unusual state value makes the byte comparison meaningful: a call that reset the node
    // before checking the length would be noticed.
    node.iCacheRC = 0x5a5a;
    const auto before = node;
    EXPECT_EQ(service.CallFunc(kScan, &request.request, &node), rts::kErrBadArgument) << length;
    EXPECT_EQ(std::memcmp(&before, &node, sizeof(node)), 0) << "node untouched";
  }
  FileRequest longest(std::u16string(259, u'b'));
  auto node = EmptyNode();
  EXPECT_EQ(service.CallFunc(kScan, &longest.request, &node), rts::kOk);
  // The text is read up to its terminator, so this also shows that a key of full length is still
  // terminated.
  EXPECT_EQ(std::u16string(node.szFileName), std::u16string(259, u'B'));

  FileRequest request(u"c:\\temp\\a.txt");
  auto lower = EmptyNode();
  EXPECT_EQ(service.CallFunc(kScan, &request.request, &lower), rts::kOk);
  EXPECT_EQ(std::u16string(lower.szFileName), u"C:\\TEMP\\A.TXT");
  // c:\temp\a.txt has 13 characters; the terminator is not counted.
  EXPECT_EQ(lower.uiFileNameLength, 13u);
  EXPECT_EQ(lower.uiPathHash, 0x747bca19u);
  EXPECT_EQ(lower.iCacheRC, static_cast<uint32_t>(kRtsStateNoRecord));
  EXPECT_EQ(lower.bScanNeeded, 1);
}

TEST_F(ServiceTest, CleanScanSparesTheNextScanAndCopiesDataBack) {
  FileRequest request(u"c:\\temp\\a.txt");
  auto node = EmptyNode();
  ASSERT_EQ(service.CallFunc(kScan, &request.request, &node), rts::kOk);
  node.bCacheResult = 1;
  node.ulFileAttribute = 0x21;
  node.ulFileIndexHigh = 1;
  node.ulFileIndexLow = 2;
  node.uiCountOfVirusScan = 1;
  node.uiLastScanPatternVer = 999;  // stamped 0: threshold mode is off
  ASSERT_EQ(service.CallFunc(kRecord, &request.request, &node), rts::kOk);

  // The record was made from the lower-case spelling. Keys are upper-cased, so this spelling must
  // reach the same record, and the values checked below can only come from it, as the node starts
  // empty.
  FileRequest upper(u"C:\\TEMP\\A.TXT");
  auto hit = EmptyNode();
  ASSERT_EQ(service.CallFunc(kScan, &upper.request, &hit), rts::kOk);
  EXPECT_EQ(hit.iCacheRC, static_cast<uint32_t>(kRtsStateValid));
  EXPECT_EQ(hit.bScanNeeded, 0);
  EXPECT_EQ(hit.ulFileAttribute, 0x21u);
  EXPECT_EQ(hit.ulFileIndexLow, 2u);
  EXPECT_EQ(hit.uiCountOfVirusScan, 1u);
  EXPECT_EQ(hit.uiLastScanPatternVer, 0u);
}

TEST_F(ServiceTest, NotCleanRemovesTheRecordAlsoInWriteException) {
  ScanAndRecord(u"c:\\v.exe", true);
  // The second, unclean outcome has to delete the record that the first one left, or the next scan
  // would be skipped.
  ScanAndRecord(u"c:\\v.exe", false);
  EXPECT_EQ(ScanNeeded(u"c:\\v.exe"), 1);

  ScanAndRecord(u"c:\\w.exe", true);
  FileRequest request(u"c:\\w.exe");
  _tarn_rts_cachenode node{};
  // Five scans with write flags 3 at times 0, 100, 200, 300 and 400 bring the file into the
  // write-exception state. Only the last node is checked and then passed on.
  for (uint32_t t = 0; t <= 400; t += 100) {
    node = EmptyNode();
    node.uiWriteFlags = 3;
    node.uiWriteTime = t;
    ASSERT_EQ(service.CallFunc(kScan, &request.request, &node), rts::kOk);
  }
  ASSERT_EQ(node.iCacheRC, static_cast<uint32_t>(kRtsStateWriteException));
  EXPECT_EQ(node.bScanNeeded, 1);
  // The write-exception state keeps clean results from being stored, but an unclean result must
  // still take effect.
  node.bCacheResult = 0;
  ASSERT_EQ(service.CallFunc(kRecord, &request.request, &node), rts::kOk);
  EXPECT_EQ(ScanNeeded(u"c:\\w.exe"), 1) << "the old clean record must be gone";
}

TEST_F(ServiceTest, RecordResultInWriteExceptionCreatesNothing) {
  FileRequest request(u"c:\\x");
  auto node = EmptyNode();
  ASSERT_EQ(service.CallFunc(kScan, &request.request, &node), rts::kOk);
  // The state is set by hand instead of through repeated writes. A clean result is then accepted
  // with kOk, but no record is made, so the file is scanned again.
  node.iCacheRC = kRtsStateWriteException;
  node.bCacheResult = 1;
  EXPECT_EQ(service.CallFunc(kRecord, &request.request, &node), rts::kOk);
  EXPECT_EQ(ScanNeeded(u"c:\\x"), 1);
}

TEST_F(ServiceTest, RemoveByPath) {
  const std::u16string longest(259, u'p');
  ScanAndRecord(longest, true);
  EXPECT_EQ(service.CallFunc(5, const_cast<char16_t*>(longest.c_str()), nullptr), rts::kOk);
  EXPECT_EQ(ScanNeeded(longest), 1);
  const std::u16string tooLong(260, u'p');
  // One character over the limit is refused as a bad argument, whereas a valid path without a
  // record gives kOkNothingToDo.
  EXPECT_EQ(service.CallFunc(5, const_cast<char16_t*>(tooLong.c_str()), nullptr), rts::kErrBadArgument);
  EXPECT_EQ(service.CallFunc(5, const_cast<char16_t*>(u"c:\\none"), nullptr), rts::kOkNothingToDo);
  // A record kept in table 1 is removed from table 1.
  ScanAndRecord(u"c:\\second", true, 1);
  EXPECT_EQ(ScanNeeded(u"c:\\second"), 0);
  // The caller gives neither the table nor the original spelling; removal finds the record in
  // either case.
  EXPECT_EQ(service.CallFunc(5, const_cast<char16_t*>(u"C:\\Second"), nullptr), rts::kOk);
  EXPECT_EQ(ScanNeeded(u"c:\\second"), 1);
}

TEST_F(ServiceTest, FileCopyRoundTrip) {
  FileRequest first(u"c:\\a\\setup.exe", u"setup.exe");
  auto node = EmptyNode();
  ASSERT_EQ(service.CallFunc(kCopyLookup, &first.request, &node), rts::kOk);
  EXPECT_EQ(node.iCacheRC, static_cast<uint32_t>(kRtsStateNoRecord));
  EXPECT_EQ(std::u16string(node.szFileName), u"SETUP.EXE");
  EXPECT_EQ(std::u16string(node.szFullPath), u"C:\\A\\SETUP.EXE");
  node.bCacheResult = 1;
  node.ulFileIndexLow = 5;
  ASSERT_EQ(service.CallFunc(kCopyRecord, &first.request, &node), rts::kOk);

  // Folder and letter case differ from the first file, only the name agrees. File-copy records are
  // keyed by name, so this is a hit and returns the index stored before.
  FileRequest copy(u"d:\\b\\SETUP.EXE", u"Setup.exe");
  auto hit = EmptyNode();
  ASSERT_EQ(service.CallFunc(kCopyLookup, &copy.request, &hit), rts::kOk);
  EXPECT_EQ(hit.iCacheRC, static_cast<uint32_t>(kRtsStateValid));
  EXPECT_EQ(hit.ulFileIndexLow, 5u);
  // The full-path tables know nothing of it.
  EXPECT_EQ(ScanNeeded(u"c:\\a\\setup.exe"), 1);
  // An unclean result through the second path removes the shared record, so the name is unknown
  // again.
  hit.bCacheResult = 0;
  ASSERT_EQ(service.CallFunc(kCopyRecord, &copy.request, &hit), rts::kOk);
  auto gone = EmptyNode();
  ASSERT_EQ(service.CallFunc(kCopyLookup, &copy.request, &gone), rts::kOk);
  EXPECT_EQ(gone.iCacheRC, static_cast<uint32_t>(kRtsStateNoRecord));

  // The full path is valid but the file name is empty, which the file-copy functions refuse.
  FileRequest badLength(u"c:\\a", u"");
  EXPECT_EQ(service.CallFunc(kCopyLookup, &badLength.request, &gone), rts::kErrBadArgument);
  // With the file-copy cache disabled, null arguments give kErrUnavailable: the switch is checked
  // before the arguments.
  service.SetFileCopyCacheEnabled(false);
  EXPECT_EQ(service.CallFunc(kCopyLookup, nullptr, nullptr), rts::kErrUnavailable);
  EXPECT_EQ(service.CallFunc(kCopyRecord, nullptr, nullptr), rts::kErrUnavailable);
}

TEST_F(ServiceTest, RavageFunctionsCheckTheNodeText) {
  ScanAndRecord(u"c:\\rav.dll", true);
  auto node = EmptyNode();
  // 20 bytes are the 10 characters without a terminator, which has to come from the empty node.
  std::memcpy(node.szFileName, u"c:\\rav.dll", 20);
  node.uiFileNameLength = 11;  // text is 10 characters
  node.iCacheRC = kRtsStateValid;
  EXPECT_EQ(service.CallFunc(14, &node, nullptr), rts::kErrBadArgument);
  EXPECT_EQ(node.szFileName[0], u'c') << "not upper-cased";
  auto unterminated = EmptyNode();
  // No terminator is left in the whole array, so the length check must stay within the array and
  // refuse the node.
  for (char16_t& c : unterminated.szFileName) c = u'x';
  unterminated.uiFileNameLength = 260;
  EXPECT_EQ(service.CallFunc(13, &unterminated, nullptr), rts::kErrBadArgument);
  auto empty = EmptyNode();
  EXPECT_EQ(service.CallFunc(13, &empty, nullptr), rts::kErrBadArgument);

  node.uiFileNameLength = 10;
  // Three calls of function 14 are enough for function 13 to report the file as ravaged. The key
  // is upper-cased only now that the node passes its checks.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(service.CallFunc(14, &node, nullptr), rts::kOk);
  EXPECT_EQ(node.szFileName[0], u'C');
  EXPECT_EQ(service.CallFunc(13, &node, nullptr), rts::kOk);
  EXPECT_EQ(node.iCacheRC, static_cast<uint32_t>(kRtsStateRavaged));
  // Function 15 sets the node back to valid and clears the mark, so the next call of function 13
  // reports not ravaged.
  EXPECT_EQ(service.CallFunc(15, &node, nullptr), rts::kOk);
  EXPECT_EQ(node.iCacheRC, static_cast<uint32_t>(kRtsStateValid));
  EXPECT_EQ(service.CallFunc(13, &node, nullptr), rts::kOk);
  EXPECT_EQ(node.iCacheRC, static_cast<uint32_t>(kRtsStateNotRavaged));
}

}  // namespace
