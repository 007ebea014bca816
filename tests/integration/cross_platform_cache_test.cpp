// Cache files written by the Linux build (Nettle) and by the Windows build (CryptoAPI)
// load in both builds with the same records: the crypto backends and the snapshot
// format agree byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rtscache/rtscache.h"
#include "support/plugin_host.h"
#include "tarnref/install.h"

#ifndef RTS_TEST_DATA_DIR
#error "RTS_TEST_DATA_DIR names the folder of the test data"
#endif

namespace rtstest {
namespace {

// One fixed list of records ties a writer to a loader. The disabled test caches the records
// through calls 8 and 9 and copies out the file that stopping the host leaves; the parameterised
// test puts such a file in place before start-up and expects every field back from call 8. A
// change to the list therefore needs both data files written again.
struct Kept {
  std::u16string path;
  uint8_t secondTable;
  uint32_t scans, attribute, indexHigh, indexLow;
};

// The paths cover drive letters, a network share and letters outside ASCII, and the last record
// has file index values at the top of the 32-bit range.
const std::vector<Kept> kRecords = {
    {u"C:\\Program Files\\Vendor\\App\\app.exe", 0, 1, 0x20, 0x0001, 0x00a1},
    {u"C:\\Windows\\System32\\drivers\\etc\\hosts", 0, 7, 0x01, 0x0002, 0x00b2},
    {u"D:\\Data\\Quarterly report 2026.docx", 1, 16, 0x21, 0x0003, 0x00c3},
    {u"E:\\Fotos\\Stra\u00dfe\\\u00c4pfel.jpg", 0, 3, 0x80, 0x0004, 0x00d4},
    {u"\\\\server\\share\\tools\\setup.msi", 1, 1000, 0x02, 0xffffffffu, 0xfffffffeu},
};

class CrossPlatformCacheFile : public ::testing::TestWithParam<const char*> {
 protected:
  std::filesystem::path CacheFile() const { return install.Path() / "backup" / "30004" / "Cache.dat"; }
  InstalledFolder install;
};

// Writes the data file of this build: run with --gtest_also_run_disabled_tests and
// RTS_WRITE_CACHE_FILE set to the file to write.
TEST_F(CrossPlatformCacheFile, DISABLED_WriteTheFileOfThisBuild) {
  const char* target = std::getenv("RTS_WRITE_CACHE_FILE");
  ASSERT_NE(target, nullptr);
  PluginHost host;
  ASSERT_EQ(host.Start(), RTS_OK);
  for (const Kept& kept : kRecords) {
    FileCall scan(kept.path);
    // The loading test does not set this flag and still expects a hit for every record.
    scan.node.bUseSecondTable = kept.secondTable;
    ASSERT_EQ(host.Call(8, &scan.request, &scan.node), RTS_OK);
    scan.node.bCacheResult = 1;
    scan.node.uiCountOfVirusScan = kept.scans;
    scan.node.ulFileAttribute = kept.attribute;
    scan.node.ulFileIndexHigh = kept.indexHigh;
    scan.node.ulFileIndexLow = kept.indexLow;
    ASSERT_EQ(host.Call(9, &scan.request, &scan.node), RTS_OK);
  }
  // The cache file is written on stop, so the copy has to come after it.
  host.Stop();
  std::filesystem::copy_file(CacheFile(), target, std::filesystem::copy_options::overwrite_existing);
}

TEST_P(CrossPlatformCacheFile, LoadsWithTheSameRecords) {
  // The file must be in place before Start, which loads it, so the test makes the folder itself.
  std::filesystem::create_directories(CacheFile().parent_path());
  std::filesystem::copy_file(std::filesystem::path(RTS_TEST_DATA_DIR) / "cache" / GetParam(), CacheFile());
  PluginHost host;
  ASSERT_EQ(host.Start(), RTS_OK);
  for (const Kept& kept : kRecords) {
    FileCall scan(kept.path);
    ASSERT_EQ(host.Call(8, &scan.request, &scan.node), RTS_OK);
    // 2 is the answer for a path found in the cache.
    EXPECT_EQ(scan.node.iCacheRC, 2u) << GetParam();
    EXPECT_EQ(scan.node.bScanNeeded, 0);
    EXPECT_EQ(scan.node.uiCountOfVirusScan, kept.scans);
    EXPECT_EQ(scan.node.ulFileAttribute, kept.attribute);
    EXPECT_EQ(scan.node.ulFileIndexHigh, kept.indexHigh);
    EXPECT_EQ(scan.node.ulFileIndexLow, kept.indexLow);
  }
  // Guards against a load that would make every path look cached.
  EXPECT_EQ(ScanNeeded(host, u"C:\\never\\cached.txt"), 1);
}

// Each build runs both files, so each also reads the one the other wrote.
INSTANTIATE_TEST_SUITE_P(BothBuilds, CrossPlatformCacheFile,
                         ::testing::Values("written-by-linux.dat", "written-by-windows.dat"));

}  // namespace
}  // namespace rtstest
