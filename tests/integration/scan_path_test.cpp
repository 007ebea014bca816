// The scanner's requests through Plugin_Interface_CallFunc.
#include <gtest/gtest.h>

#include <cstring>

#include "pluggable/rts_cache_interface.h"
#include "rtscache/rtscache_results.h"
#include "support/plugin_host.h"
#include "tarnref/install.h"

namespace rtstest {
namespace {

constexpr int32_t kOk = RTS_OK;

class ScanPathTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with a host that did
  // not start.
  void SetUp() override {
    ASSERT_EQ(host.Start(), kOk);
    host.Run();
  }

  // Declared before the host, so it is set up first and destroyed after the host is gone.
  InstalledFolder install;
  PluginHost host;
};

TEST_F(ScanPathTest, MissRecordHitWithDataCopiedBack) {
  FileCall scan(u"c:\\Users\\Public\\report.docx");
  ASSERT_EQ(host.Call(8, &scan.request, &scan.node), kOk);
  EXPECT_EQ(scan.node.bScanNeeded, 1);
  EXPECT_EQ(scan.node.iCacheRC, 1u);
  EXPECT_EQ(std::u16string(scan.node.szFileName), u"C:\\USERS\\PUBLIC\\REPORT.DOCX");
  // The test plays the scanner here: it fills in the verdict and file data on the node from the
  // lookup, then hands that node to call 9 to be stored.
  scan.node.bCacheResult = 1;
  scan.node.ulFileAttribute = 0x20;
  scan.node.ulFileIndexHigh = 0x11;
  scan.node.ulFileIndexLow = 0x22;
  scan.node.uiCountOfVirusScan = 3;
  ASSERT_EQ(host.Call(9, &scan.request, &scan.node), kOk);

  // The same path in other letter case, with a node of its own, so the attribute, index and scan
  // count checked below have to come from the stored record. Equal hashes show that both spellings
  // lead to one entry.
  FileCall again(u"C:\\users\\public\\REPORT.docx");
  ASSERT_EQ(host.Call(8, &again.request, &again.node), kOk);
  EXPECT_EQ(again.node.bScanNeeded, 0);
  EXPECT_EQ(again.node.iCacheRC, 2u);
  EXPECT_EQ(again.node.ulFileAttribute, 0x20u);
  EXPECT_EQ(again.node.ulFileIndexHigh, 0x11u);
  EXPECT_EQ(again.node.ulFileIndexLow, 0x22u);
  EXPECT_EQ(again.node.uiCountOfVirusScan, 3u);
  EXPECT_EQ(again.node.uiPathHash, scan.node.uiPathHash);
}

TEST_F(ScanPathTest, RemoveByPath) {
  ScanAndRecord(host, u"c:\\a.exe", true);
  std::u16string path = u"C:\\A.EXE";
  EXPECT_EQ(host.Call(5, path.data(), nullptr), kOk);
  // This lookup misses and stores nothing, so the second removal still has no record to remove.
  EXPECT_EQ(ScanNeeded(host, u"c:\\a.exe"), 1);
  EXPECT_EQ(host.Call(5, path.data(), nullptr), RTS_OK_NOTHING_TO_DO);
}

TEST_F(ScanPathTest, FileCopyHitAndExpiry) {
  FileCall original(u"c:\\dl\\tool.zip", u"tool.zip");
  ASSERT_EQ(host.Call(10, &original.request, &original.node), kOk);
  EXPECT_EQ(original.node.iCacheRC, 1u);
  original.node.bCacheResult = 1;
  ASSERT_EQ(host.Call(11, &original.request, &original.node), kOk);

  // Another drive, folder and letter case, but the same base name: that is enough for call 10 to
  // answer 2, a hit, where the first lookup answered 1.
  FileCall copy(u"e:\\backup\\TOOL.ZIP", u"TOOL.ZIP");
  ASSERT_EQ(host.Call(10, &copy.request, &copy.node), kOk);
  EXPECT_EQ(copy.node.iCacheRC, 2u);

  uint32_t lifetime = 0;  // every record is expired from now on
  ASSERT_EQ(host.Call(7, &lifetime, nullptr), kOk);
  // Clears the earlier answer, so the code read next is from this call. The lookup that reports 4
  // also drops the record, which is why the one after it is a plain miss.
  copy.ResetNode();
  ASSERT_EQ(host.Call(10, &copy.request, &copy.node), kOk);
  EXPECT_EQ(copy.node.iCacheRC, 4u);
  copy.ResetNode();
  ASSERT_EQ(host.Call(10, &copy.request, &copy.node), kOk);
  EXPECT_EQ(copy.node.iCacheRC, 1u) << "the expired record was removed";
}

TEST_F(ScanPathTest, RavageThreeSteps) {
  ScanAndRecord(host, u"c:\\r.dll", true);
  _tarn_rts_cachenode node = NodeFor(u"c:\\r.dll", RTS_STATE_VALID);
  // Call 13 asks and call 14 advances. With 0, 1 and 2 advances made the answer is 128; after the
  // third it turns to 64, until call 15 brings back 128.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(host.Call(13, &node, nullptr), kOk);
    EXPECT_EQ(node.iCacheRC, 128u) << i;
    ASSERT_EQ(host.Call(14, &node, nullptr), kOk);
  }
  ASSERT_EQ(host.Call(13, &node, nullptr), kOk);
  EXPECT_EQ(node.iCacheRC, 64u);
  ASSERT_EQ(host.Call(15, &node, nullptr), kOk);
  ASSERT_EQ(host.Call(13, &node, nullptr), kOk);
  EXPECT_EQ(node.iCacheRC, 128u);
}

TEST_F(ScanPathTest, WriteExceptionSequence) {
  ScanAndRecord(host, u"c:\\log.txt", true);
  FileCall write(u"c:\\log.txt");
  // Writes come at times 0, 100, 200, 300, 400 and 500. The first four are ordinary hits; the
  // fifth, at 400, is answered with 32 and asks for a scan, and so is the sixth.
  const uint32_t expected[] = {2, 2, 2, 2, 32, 32};
  for (uint32_t i = 0; i < 6; ++i) {
    write.ResetNode();
    write.node.uiWriteFlags = 3;
    write.node.uiWriteTime = 100 * i;
    ASSERT_EQ(host.Call(8, &write.request, &write.node), kOk);
    EXPECT_EQ(write.node.iCacheRC, expected[i]) << i;
    EXPECT_EQ(write.node.bScanNeeded, expected[i] == 32 ? 1 : 0) << i;
  }
  write.ResetNode();
  write.node.uiWriteFlags = 3;
  // The last write was at 500, so this one comes 1501 later, long enough a pause for the answer to
  // return to 2.
  write.node.uiWriteTime = 500 + 1501;
  ASSERT_EQ(host.Call(8, &write.request, &write.node), kOk);
  EXPECT_EQ(write.node.iCacheRC, 2u);
  EXPECT_EQ(write.node.bWriteException, 1) << "the flag as it stood before this write";
}

TEST_F(ScanPathTest, RefusedCallsLeaveTheCounterAtZero) {
  auto* service = host.ServiceForTest();
  FileCall bad(u"c:\\x");
  // A zero length is refused as a bad argument even though the path pointer is set.
  bad.request.uiFullPathLength = 0;
  EXPECT_EQ(host.Call(8, &bad.request, &bad.node), RTS_ERR_BAD_ARGUMENT);
  EXPECT_EQ(host.Call(3, nullptr, nullptr), RTS_ERR_NOT_SUPPORTED);
  // Read before Stop, while the service is still running: both refusals must leave no item counted
  // as in progress.
  EXPECT_EQ(service->ProcessingItemCount(), 0);
  host.Stop();
  // The library is still loaded; a stopped module refuses through the exports.
  EXPECT_EQ(host.Exports().CallFunc(nullptr, 8, &bad.request, &bad.node), RTS_ERR_NOT_INITIALIZED);
}

}  // namespace
}  // namespace rtstest
