/*
 * Saves a small store to an encrypted cache file on disk and loads it back, checking the bytes
 * written, the result codes, the log lines and what stays in the folder. A test fills tables 0 and
 * 1 and the version history, then calls Serialize or Deserialize on the same context. The plain
 * image from Save is the yardstick: decrypting the file must give exactly that image. Failures are
 * brought about by arming one file operation, by lowering the image limit, or by planting foreign
 * content, and the old file or the empty store is checked afterwards. Tests that load first empty
 * the tables, so that what they find there came from the file.
 */
#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "pluggable/persist/image_limit.h"
#include "pluggable/persist/tarn_data_crypto.h"
#include "rtscache/rtscache.h"
#include "support/persist_fixture.h"

namespace persisttest {
namespace {

// With the default null password this matches what a save uses, so it can both open a saved file
// and build one that the load accepts. A failed call is recorded as a test failure and gives an
// empty string, so out is not read then.
std::string Crypt(bool encrypt, const std::string& bytes, const char* password = nullptr) {
  boost::shared_ptr<char> out;
  uint32_t size = 0;
  const bool ok =
      TarnDataCrypto::CryptData(encrypt, password, bytes.data(), static_cast<uint32_t>(bytes.size()), out, size);
  EXPECT_TRUE(ok);
  return ok ? std::string(out.get(), size) : std::string();
}

class CacheFile : public StoreTest {
 protected:
  // The base sets up the store before the path is put into its context. Level 3 for both modules
  // lets the level 3 message about a missing file through to the capture.
  void SetUp() override {
    StoreTest::SetUp();
    ctx.strCacheFilePath = cacheFile.u16string();
    tarnref::SetLogLevels("Plugin Realtime Cache=3;Plugin Common Cache=3");
  }
  // The armed fault, the image limit and the log levels are set through free functions, not held
  // by the fixture, so they would reach into the next test if they were not reset here.
  void TearDown() override {
    platform::fault::ClearAll();
    rts::SetImageLimitForTesting(0);
    tarnref::ClearLogLevels();
    StoreTest::TearDown();
  }
  // Three records and one version make an image of 1749 bytes. The size limit test and the
  // expected size 0x6d5 in the timing test depend on that, so adding a record here means changing
  // both.
  void Fill() {
    Put(0, MakeRecord(u"C:\\WINDOWS\\NOTEPAD.EXE", 1));
    Put(0, MakeRecord(u"C:\\WINDOWS\\CALC.EXE", 2));
    Put(1, MakeRecord(u"D:\\DATA\\REPORT.DOC", 3));
    history.AddVer(42);
  }
  std::string FileContent() { return ReadFileBytes(cacheFile); }
  // Matches only at position 0 of a text, because many messages end in an error code or a time
  // that a test cannot know beforehand.
  bool Logged(const std::u16string& prefix) {
    for (const auto& text : capture.Texts()) {
      if (text.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // Must stay declared before the two paths: members are initialised in order of declaration, and
  // both paths are built from it.
  rtstest::TempFolder folder;
  std::filesystem::path cacheFile = folder / "Cache.dat";
  std::filesystem::path temporary = folder / "Cache.dat.tmp";
  tarnref::LogCapture capture;
};

TEST_F(CacheFile, FirstSaveWritesTheEncryptedSnapshotStraightToTheFile) {
  Fill();
  ASSERT_EQ(util.Serialize(ctx, history), RTS_OK);
  const std::string content = FileContent();
  const std::string image = Save();
  // The encryption keeps the length, so any byte added around the image would show up as a
  // difference here.
  EXPECT_EQ(content.size(), image.size()) << "no header, length or checksum of its own";
  EXPECT_EQ(Crypt(false, content), image);
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

// The image is encrypted and written in blocks, round a ring of a few of them: the file
// is still the whole snapshot under one key stream, across blocks and tables.
TEST_F(CacheFile, ALargeStoreIsWrittenInBlocksAsOneKeyStream) {
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 5000; ++i) {
      std::u16string key = u"C:\\TABLE" + std::u16string(1, static_cast<char16_t>(u'0' + t)) + u"\\FILE";
      // Appends the digits of i with the lowest first, so 120 becomes 021. The test for a trailing
      // E lets i = 0 write its single 0, and no two values give the same key.
      for (int n = i; n > 0 || key.back() == u'E'; n /= 10) key += static_cast<char16_t>(u'0' + n % 10);
      Put(t, MakeRecord(key + u".EXE", static_cast<uint32_t>(i + 1)));
    }
  }
  ASSERT_EQ(util.Serialize(ctx, history), RTS_OK);
  const std::string image = Save();
  // 10000 records of 568 bytes are 5680000 bytes, over the 5242880 of the bound. Fewer records
  // would leave the reuse of the ring untested.
  ASSERT_GT(image.size(), size_t{5} << 20) << "more blocks than the ring holds";
  EXPECT_EQ(Crypt(false, FileContent()), image);
}

// The cache file of a fixed store, byte for byte as saves have always written it: the
// order of the tables and records, the copy-out and its expansion, and the one key
// stream over blocks and tables change nothing in the file. Both key forms of the copy
// are in it (Latin-1 and wider characters), and more blocks than the ring holds.
TEST_F(CacheFile, AFixedStoreSavesToTheSameBytesAsEver) {
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 6000; ++i) {
      // Table 0 has keys within Latin-1, table 1 keys with Cyrillic letters, so that each key form
      // of the copy is saved.
      std::u16string key = (t == 0 ? u"C:\\TABLE0\\FILE" : u"D:\\\u0420\u0410\u0411\u041e\u0422\u0410\\FILE");
      for (int n = i; n > 0 || key.back() == u'E'; n /= 10) key += static_cast<char16_t>(u'0' + n % 10);
      Put(t, MakeRecord(key + u".EXE", static_cast<uint32_t>(i + 1)));
    }
  }
  for (uint32_t v = 1; v <= 5; ++v) history.AddVer(100 + v);
  ASSERT_EQ(util.Serialize(ctx, history), RTS_OK);
  const std::string content = FileContent();
  uint64_t fnv = 0xcbf29ce484222325u;  // FNV-1a over the file
  // The cast to an unsigned byte matters where char is signed: a byte of 0x80 or more would
  // otherwise be widened with ones and change the upper bits of the hash.
  for (const char byte : content) fnv = (fnv ^ static_cast<uint8_t>(byte)) * 0x100000001b3u;
  // 12000 records of 568 bytes, 41 bytes, and 4 bytes for each of the 5 versions: 6816000 + 41 +
  // 20.
  EXPECT_EQ(content.size(), 6816061u);
  EXPECT_EQ(fnv, 0x86ff0d1847727a7u) << std::hex << fnv;
}

// The save writes a temporary file of its own: a file an earlier writer left at the old
// fixed name is not used, and is deleted before the save.
TEST_F(CacheFile, SaveOverAnExistingFileReplacesItAndLeavesNoTemporaryFile) {
  WriteFileBytes(cacheFile, "previous content");
  WriteFileBytes(temporary, "left by an earlier run");
  Fill();
  ASSERT_EQ(util.Serialize(ctx, history), RTS_OK);
  EXPECT_EQ(Crypt(false, FileContent()), Save());
  EXPECT_FALSE(std::filesystem::exists(temporary));
  // The check above covers only the old fixed name. This one also finds a leftover under the name
  // that the save chose for itself.
  EXPECT_EQ(TemporaryFilesBeside(cacheFile), 0);
}

// Failed saves: the old file stays as it was and no temporary file is left.
TEST_F(CacheFile, FailedSavesKeepTheOldFile) {
  struct Case {
    const char* name;
    platform::fault::FileOp failing;
    int32_t result;
    std::u16string message;
  };
  const std::u16string path = cacheFile.u16string();
  // A failure to open has a result code of its own, while a failed write, flush or replace share
  // one. Only the message tells the replace from the other two.
  const std::vector<Case> cases = {
      {"open", platform::fault::FileOp::kOpenWrite, RTS_ERR_CACHE_FILE_OPEN,
       u"Open file for serialize failed. file=" + path + u" err="},
      {"write", platform::fault::FileOp::kWrite, RTS_ERR_CREATE_OR_WRITE,
       u"Write data failed. path=" + path + u" err="},
      {"flush", platform::fault::FileOp::kFlush, RTS_ERR_CREATE_OR_WRITE,
       u"Write data failed. path=" + path + u" err="},
      {"replace", platform::fault::FileOp::kReplace, RTS_ERR_CREATE_OR_WRITE, u"MoveFile Fails. src=" + path + u"."},
  };
  Fill();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that a case does not depend on what the one before it left
    // behind.
    WriteFileBytes(cacheFile, "previous content");
    capture.Clear();
    // Armed directly before the save, so that it is the save that meets the fault.
    platform::fault::FailNext(c.failing);
    EXPECT_EQ(util.Serialize(ctx, history), c.result);
    EXPECT_EQ(FileContent(), "previous content");
    EXPECT_EQ(TemporaryFilesBeside(cacheFile), 0);
    EXPECT_TRUE(Logged(c.message));
  }
}

TEST_F(CacheFile, FailedFirstWriteLeavesNoFile) {
  Fill();
  platform::fault::FailNext(platform::fault::FileOp::kWrite);
  EXPECT_EQ(util.Serialize(ctx, history), RTS_ERR_CREATE_OR_WRITE);
  // With no earlier file to keep, a failed write must not leave a partial file under the real
  // name, where the next load would take it for a snapshot.
  EXPECT_FALSE(std::filesystem::exists(cacheFile));
}

TEST_F(CacheFile, ReplacingAFolderFailsAndLeavesIt) {
  // A file cannot be moved over a directory, so this save gets as far as the replace and fails
  // there without an armed fault.
  std::filesystem::create_directory(cacheFile);
  Fill();
  EXPECT_EQ(util.Serialize(ctx, history), RTS_ERR_CREATE_OR_WRITE);
  EXPECT_TRUE(std::filesystem::is_directory(cacheFile));
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_TRUE(Logged(u"MoveFile Fails. src="));
}

TEST_F(CacheFile, AnImageTooLargeForItsSizeIsRefusedBeforeTheDiskIsTouched) {
  WriteFileBytes(cacheFile, "previous content");
  Fill();
  // 1749 bytes are over this limit of 1000. TearDown sets the limit back to 0.
  rts::SetImageLimitForTesting(1000);  // the image is 41 + 3 * 568 + 4 bytes
  EXPECT_EQ(util.Serialize(ctx, history), RTS_ERR_CREATE_OR_WRITE);
  EXPECT_EQ(FileContent(), "previous content");
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_TRUE(Logged(u"Serialize stream failed. path=" + cacheFile.u16string()));
}

TEST_F(CacheFile, EmptyPathFailsToOpenBothWays) {
  ctx.strCacheFilePath.clear();
  EXPECT_EQ(util.Serialize(ctx, history), RTS_ERR_CACHE_FILE_OPEN);
  EXPECT_TRUE(Logged(u"Open file for serialize failed. file= err="));
  EXPECT_EQ(util.Deserialize(ctx, history, 0, false), RTS_ERR_CACHE_FILE_OPEN);
  EXPECT_TRUE(Logged(u"Open file for deserialize failed. file= err="));
}

TEST_F(CacheFile, SaveThenLoadRestoresTheStore) {
  Fill();
  ASSERT_EQ(util.Serialize(ctx, history), RTS_OK);
  // Copies taken before the tables are emptied, to compare with what the load puts back.
  const auto before0 = Records(0);
  const auto before1 = Records(1);
  util.FreeCacheTable(ctx, false);
  history.Clear();
  ASSERT_EQ(util.Deserialize(ctx, history, 0, false), RTS_OK);
  // An assertion rather than an expectation, since the loop below indexes Records(0) by the old
  // size.
  ASSERT_EQ(Records(0).size(), before0.size());
  for (size_t i = 0; i < before0.size(); ++i) EXPECT_TRUE(SameRecord(Records(0)[i], before0[i]));
  ASSERT_EQ(Records(1).size(), 1u);
  EXPECT_TRUE(SameRecord(Records(1)[0], before1[0]));
  EXPECT_EQ(history.GetVersions(), std::vector<uint32_t>{42});
  EXPECT_TRUE(std::filesystem::exists(cacheFile)) << "the load keeps the file";
}

TEST_F(CacheFile, MissingFileIsReportedAtLevelThreeAndNothingChanges) {
  EXPECT_EQ(util.Deserialize(ctx, history, 0, true), RTS_ERR_CACHE_FILE_OPEN);
  // Exactly one entry: asking for deletion after the load must not add a second complaint about a
  // file that was never there.
  ASSERT_EQ(capture.Entries().size(), 1u);
  EXPECT_EQ(capture.Entries()[0].level, 3u);
  EXPECT_TRUE(Logged(u"Open file for deserialize failed. file=" + cacheFile.u16string() + u" err="));
}

// Content that is not this store's snapshot: refused, the store stays empty.
TEST_F(CacheFile, ForeignOrDamagedFilesAreRefused) {
  Fill();
  // Taken while the store is filled. The cases below are cut from this plain image or encrypted
  // from it, and the tables are emptied straight after.
  const std::string image = Save();
  util.FreeCacheTable(ctx, false);
  // fileKept is checked although the loads below do not ask for deletion: an image cut inside a
  // record is removed all the same, the other refused files stay.
  struct Case {
    const char* name;
    std::string content;
    int32_t result;
    bool fileKept;
  };
  // The image has 1749 bytes, of which 41 + 4 are not records. Ten bytes therefore cannot hold all
  // that surrounds the records, and taking 100 off the end reaches into the last record of 568.
  const std::vector<Case> cases = {
      {"another password", Crypt(true, image, "some other password"), RTS_ERR_SNAPSHOT_MISMATCH, true},
      {"zero length", "", RTS_ERR_SNAPSHOT_MISMATCH, true},
      {"cut in the header", Crypt(true, image).substr(0, 10), RTS_ERR_SNAPSHOT_MISMATCH, true},
      {"cut in a record", Crypt(true, image).substr(0, image.size() - 100), RTS_ERR_CACHE_FILE_DECRYPT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(cacheFile, c.content);
    capture.Clear();
    EXPECT_EQ(util.Deserialize(ctx, history, 0, false), c.result);
    // The image cut in a record still holds whole records before the cut, so a count of zero shows
    // that a load that fails midway keeps none of them.
    EXPECT_EQ(Items(0) + Items(1), 0u);
    EXPECT_EQ(std::filesystem::exists(cacheFile), c.fileKept);
    EXPECT_TRUE(Logged(u"StreamDeserialize failed. asRet="));
  }
}

TEST_F(CacheFile, ShortReadIsAFailedDecryption) {
  Fill();
  ASSERT_EQ(util.Serialize(ctx, history), RTS_OK);
  util.FreeCacheTable(ctx, false);
  platform::fault::FailNext(platform::fault::FileOp::kRead);
  EXPECT_EQ(util.Deserialize(ctx, history, 0, false), RTS_ERR_CACHE_FILE_DECRYPT);
  EXPECT_EQ(Items(0) + Items(1), 0u);
  bool decryptMessage = false;
  for (const auto& entry : capture.Entries()) {
    if (entry.text == u"Decrypt data failed. path=" + cacheFile.u16string()) {
      // The text alone is not enough: the message must come from the common module and at level 5.
      decryptMessage = entry.module == u"Plugin Common Cache" && entry.level == 5;
    }
  }
  EXPECT_TRUE(decryptMessage);
}

// The same for a file of many pieces, which the tables are rebuilt from while it is
// still being read: what the parse put in the tables goes again.
TEST_F(CacheFile, ShortReadOfALargeFileLeavesTheTablesEmpty) {
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 6000; ++i) {
      // Three letters spell i in base 26, lowest first. For i = 5999 they are t, w and i (19, 22
      // and 8), so each of the 6000 names in a table is different.
      Put(t, MakeRecord(u"C:\\T" + std::u16string(1, static_cast<char16_t>(u'0' + t)) + u"\\F" +
                            std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                            std::u16string(1, static_cast<char16_t>(u'a' + i / 26 % 26)) +
                            std::u16string(1, static_cast<char16_t>(u'a' + i / 676)),
                        static_cast<uint32_t>(i + 1)));
    }
  }
  const size_t stored = Items(0) + Items(1);
  ASSERT_EQ(util.Serialize(ctx, history), RTS_OK);
  ASSERT_GT(FileContent().size(), size_t{5} << 20) << "more pieces than one read";
  util.FreeCacheTable(ctx, false);
  // Only one read fails. The second load below runs without clearing the fault and must succeed.
  platform::fault::FailNext(platform::fault::FileOp::kRead);
  EXPECT_EQ(util.Deserialize(ctx, history, 0, false), RTS_ERR_CACHE_FILE_DECRYPT);
  EXPECT_EQ(Items(0) + Items(1), 0u);
  EXPECT_TRUE(Logged(u"Read file failed. file="));
  util.FreeCacheTable(ctx, false);
  // The load before gave the same code as an image cut in a record, but here the file must still
  // be there: the reading failed, not the content.
  EXPECT_EQ(util.Deserialize(ctx, history, 0, false), RTS_OK) << "the file itself is sound";
  EXPECT_EQ(Items(0) + Items(1), stored);
}

TEST_F(CacheFile, DeleteAfterLoadRemovesTheFileWhateverTheOutcome) {
  Fill();
  ASSERT_EQ(util.Serialize(ctx, history), RTS_OK);
  util.FreeCacheTable(ctx, false);
  EXPECT_EQ(util.Deserialize(ctx, history, 0, true), RTS_OK);
  EXPECT_FALSE(std::filesystem::exists(cacheFile));
  WriteFileBytes(cacheFile, "not a snapshot");
  util.FreeCacheTable(ctx, false);
  // Any negative code will do, as the point is the deletion after a failed load.
  EXPECT_LT(util.Deserialize(ctx, history, 0, true), 0);
  EXPECT_FALSE(std::filesystem::exists(cacheFile));
}

// A purge whose cache file stays would have the purged records loaded at the next start:
// that is logged, not passed over. (A folder at the name cannot be deleted as a file.)
TEST_F(CacheFile, APurgeThatCannotDeleteTheCacheFileSaysSo) {
  Fill();
  std::filesystem::create_directory(cacheFile);
  // The purge reports success even though the file could not be deleted, so the log line is the
  // only sign of it.
  EXPECT_EQ(util.PurgeCacheTable(ctx), 1);
  EXPECT_TRUE(Logged(u"CRTSCacheUtil::PurgeCacheTable Failed to delete the cache file. file=" + cacheFile.u16string() +
                     u" err="));
  std::filesystem::remove(cacheFile);
  // Without this the message of the first purge would still be found by the last check.
  capture.Clear();
  EXPECT_EQ(util.PurgeCacheTable(ctx), 1);
  EXPECT_FALSE(Logged(u"CRTSCacheUtil::PurgeCacheTable")) << "no file: nothing to delete, nothing to say";
}

TEST_F(CacheFile, EveryStageIsTimedAtLevelOne) {
  // Replaces the level 3 set in SetUp, which would hold back the level 1 timing lines.
  tarnref::SetLogLevels("Plugin Realtime Cache=1");
  Fill();
  ASSERT_EQ(util.Serialize(ctx, history), RTS_OK);
  util.FreeCacheTable(ctx, false);
  ASSERT_EQ(util.Deserialize(ctx, history, 0, false), RTS_OK);
  const std::string size = "0x6d5";  // 41 + 3 * 568 + 4 = 1749 bytes
  const std::u16string wideSize(size.begin(), size.end());
  // The first three stages belong to the save and the last three to the load, so both calls have
  // to come before this loop.
  for (const char16_t* stage : {u"StreamSerialize elapsedTime(ms)=", u"Encrypt data elapsedTime(ms)=",
                                u"Write data elapsedTime(ms)=", u"Read file elapsedTime(ms)=",
                                u"Decrypt data elapsedTime(ms)=", u"Rebuild cache hash table elapsedTime(ms)="}) {
    EXPECT_TRUE(Logged(stage)) << std::u16string(stage).size();
  }
  bool sized = false;
  for (const auto& text : capture.Texts()) {
    if (text.rfind(u"Encrypt data elapsedTime(ms)=", 0) == 0) {
      // The sizes are logged in hexadecimal, and both must be the same since encrypting adds no
      // bytes.
      sized = text.find(u" source size=" + wideSize + u" encrypted size=" + wideSize) != std::u16string::npos;
    }
  }
  EXPECT_TRUE(sized);
}

}  // namespace
}  // namespace persisttest
