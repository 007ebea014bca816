// The CRC index through the exports: function 6 adds a file's CRC entries, the host's
// CRC-difference event removes every file that carries the entry.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rtscache/rtscache_results.h"
#include "support/plugin_host.h"
#include "tarnref/install.h"
#include "tarnref/log.h"

namespace rtstest {
namespace {

// Each test takes a path through numbered calls on one node: 8 looks it up, 9 records the verdict
// and 6 adds the node's CRC entries to the index. It then delivers a CRC-difference event and
// looks the path up again, since the event answers kOk whether or not it removed a file. The order
// matters: the node that call 8 filled is the one passed on to 9 and 6. Events act only once the
// host runs, which the fixture arranges and the last test holds back.
constexpr int32_t kOk = RTS_OK;
constexpr int32_t kBadArgument = RTS_ERR_BAD_ARGUMENT;
constexpr uint32_t kCrcDifference = RTS_EVENT_CRC_DIFFERENCE, kPurgeCache = RTS_EVENT_PURGE;

using CrcKey = std::array<uint8_t, 18>;

// Bytes step by 13 from the seed and wrap at 256, so Key(1) starts 1, 14, 27. Different seeds
// differ in the first byte. The last two bytes stay zero but still take part in the hash.
CrcKey Key(uint8_t seed) {
  CrcKey key{};
  for (size_t i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(seed + i * 13);
  return key;
}

// The hash the index names CRC keys by (one-at-a-time over the 18 bytes), written
// here from its definition as an independent check.
uint32_t OneAtATime(const CrcKey& key) {
  // Unsigned arithmetic wraps modulo 2^32, which the hash relies on. A first byte of 1 gives 1,
  // then 1025, then 1025 ^ 16 = 1041.
  uint32_t h = 0;
  for (uint8_t byte : key) {
    h += byte;
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

class CrcIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.Start(), kOk);
    host.Run();
  }

  // Scans the path clean and adds the given CRC entries for it; returns its path hash.
  uint32_t CacheWithCrcs(const std::u16string& path, const std::vector<CrcKey>& keys) {
    FileCall scan(path);
    EXPECT_EQ(host.Call(8, &scan.request, &scan.node), kOk);
    scan.node.bCacheResult = 1;
    EXPECT_EQ(host.Call(9, &scan.request, &scan.node), kOk);
    // The count tells call 6 how many slots to read; it refuses a count of 11.
    scan.node.uiNumCrcEntries = static_cast<uint32_t>(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) std::memcpy(scan.node.CrcEntries[i], keys[i].data(), 16);
    EXPECT_EQ(host.Call(6, &scan.node, nullptr), kOk);
    return scan.node.uiPathHash;
  }
  int32_t CrcDifference(const CrcKey& key) { return host.Organizer().DeliverEvent(kCrcDifference, key.data()); }
  bool Cached(const std::u16string& path) { return ScanNeeded(host, path) == 0; }

  // Members are destroyed in reverse order, so the host goes first, while its folder and the log
  // capture still exist.
  InstalledFolder install;
  tarnref::LogCapture quiet;
  PluginHost host;
};

TEST_F(CrcIndexTest, CrcDifferenceRemovesTheFilesThatCarryIt) {
  // Key(1) is shared by two files, so one event has to remove both, and Key(2) on the first does
  // not keep it.
  CacheWithCrcs(u"c:\\app\\one.dll", {Key(1), Key(2)});
  CacheWithCrcs(u"c:\\app\\two.dll", {Key(1)});
  CacheWithCrcs(u"c:\\app\\three.dll", {Key(3)});
  EXPECT_EQ(CrcDifference(Key(9)), kOk);
  EXPECT_TRUE(Cached(u"c:\\app\\one.dll")) << "an unknown entry removes nothing";
  EXPECT_EQ(CrcDifference(Key(1)), kOk);
  EXPECT_FALSE(Cached(u"c:\\app\\one.dll"));
  EXPECT_FALSE(Cached(u"c:\\app\\two.dll"));
  EXPECT_TRUE(Cached(u"c:\\app\\three.dll"));
}

TEST_F(CrcIndexTest, HighHashesAreDumpedUnsignedAndStillMatch) {
  // A path and a CRC key whose hashes are 2^31 or more.
  std::u16string path;
  // Tries "0", "1", "2" and so on as file names until a lookup reports a path hash with the top
  // bit set. These lookups record nothing.
  for (int i = 0; path.empty(); ++i) {
    const std::string number = std::to_string(i);
    FileCall scan(u"c:\\high\\" + std::u16string(number.begin(), number.end()));
    ASSERT_EQ(host.Call(8, &scan.request, &scan.node), kOk);
    if (scan.node.uiPathHash >= 0x80000000u) path = scan.path;
  }
  uint8_t seed = 0;
  while (OneAtATime(Key(seed)) < 0x80000000u) ++seed;
  const uint32_t pathHash = CacheWithCrcs(path, {Key(seed)});

  TempFolder dump;
  std::u16string folder = dump.Path().u16string();
  // Call 12 sets the dump folder and has to come before call 0, which writes the report there.
  ASSERT_EQ(host.Call(12, folder.data(), nullptr), kOk);
  testing::internal::CaptureStdout();  // the index's rows are also printed
  ASSERT_EQ(host.Call(0, nullptr, nullptr), kOk);
  testing::internal::GetCapturedStdout();
  // Binary mode keeps the "\r\n" line ends that the title and row are compared with.
  std::ifstream report(dump.Path() / "AllCacheRecord.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  const std::string title = "*****************QXSM Cache Table Info****************************\r\n";
  // Both numbers are unsigned here. Printed as signed, 0x80000000 would read -2147483648 instead
  // of 2147483648 and the row would differ.
  const std::string row = std::to_string(pathHash) + "\t" + std::to_string(OneAtATime(Key(seed))) + "\r\n";
  const size_t at = text.find(title);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.substr(at + title.size(), row.size()), row) << text;

  EXPECT_EQ(CrcDifference(Key(seed)), kOk);
  EXPECT_FALSE(Cached(path));
}

TEST_F(CrcIndexTest, MoreThanTenEntriesAreRefusedWholly) {
  FileCall scan(u"c:\\eleven.exe");
  ASSERT_EQ(host.Call(8, &scan.request, &scan.node), kOk);
  scan.node.bCacheResult = 1;
  ASSERT_EQ(host.Call(9, &scan.request, &scan.node), kOk);
  const CrcKey key = Key(4);
  // Every slot gets the same valid key, so if even one entry were added before the refusal, the
  // event below would remove the file.
  for (auto& entry : scan.node.CrcEntries) std::memcpy(entry, key.data(), 16);
  scan.node.uiNumCrcEntries = 11;
  EXPECT_EQ(host.Call(6, &scan.node, nullptr), kBadArgument);
  EXPECT_EQ(CrcDifference(key), kOk);
  EXPECT_TRUE(Cached(u"c:\\eleven.exe")) << "nothing was added";
}

TEST_F(CrcIndexTest, PurgeEventEmptiesTheIndex) {
  CacheWithCrcs(u"c:\\p.exe", {Key(5)});
  ASSERT_EQ(host.Organizer().DeliverEvent(kPurgeCache), kOk);
  // The file is recorded again without CRC entries. An index entry that outlived the purge would
  // let the event remove this new record.
  ScanAndRecord(host, u"c:\\p.exe", true);
  EXPECT_EQ(CrcDifference(Key(5)), kOk);
  EXPECT_TRUE(Cached(u"c:\\p.exe"));
}

// Uses no fixture, because the fixture's SetUp already runs the host. The same event is delivered
// before and after Run, and only the second may remove the file.
TEST(CrcIndexStopped, EventIsIgnoredUntilRunning) {
  InstalledFolder install;
  PluginHost host;
  ASSERT_EQ(host.Start(), kOk);  // no notification 4106 yet
  FileCall scan(u"c:\\idle.exe");
  ASSERT_EQ(host.Call(8, &scan.request, &scan.node), kOk);
  scan.node.bCacheResult = 1;
  ASSERT_EQ(host.Call(9, &scan.request, &scan.node), kOk);
  const CrcKey key = Key(6);
  std::memcpy(scan.node.CrcEntries[0], key.data(), 16);
  scan.node.uiNumCrcEntries = 1;
  ASSERT_EQ(host.Call(6, &scan.node, nullptr), kOk);
  EXPECT_EQ(host.Organizer().DeliverEvent(kCrcDifference, key.data()), kOk);
  EXPECT_EQ(ScanNeeded(host, u"c:\\idle.exe"), 0);
  host.Run();
  EXPECT_EQ(host.Organizer().DeliverEvent(kCrcDifference, key.data()), kOk);
  EXPECT_EQ(ScanNeeded(host, u"c:\\idle.exe"), 1);
  host.Stop();
}

}  // namespace
}  // namespace rtstest
