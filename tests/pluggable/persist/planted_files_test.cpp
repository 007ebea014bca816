// The cache file and the dump against what is planted at their names: a link that would
// turn a save or a dump into a write elsewhere, a FIFO, device or folder that would hang
// or confuse a load, a dump folder others can write, a file cut inside its last field.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "platform/file_io.h"
#include "pluggable/crcindex/crc_table_mgr.h"
#include "pluggable/persist/tarn_data_crypto.h"
#include "support/open_descriptors.h"
#include "support/persist_fixture.h"

namespace persisttest {
namespace {

namespace fs = std::filesystem;

class PlantedFiles : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    fs::permissions(folder.Path(), fs::perms::owner_all, fs::perm_options::replace);
    ctx.strCacheFilePath = cacheFile.u16string();
    ctx.strDumpFolder = folder.Path().u16string();
    ASSERT_TRUE(crc.InitCRCTable());
    tarnref::SetLogLevels("Plugin Realtime Cache=3;Plugin Common Cache=3");
    WriteFileBytes(victim, "victim");
  }
  void TearDown() override {
    platform::fault::ClearAll();
    tarnref::ClearLogLevels();
    crc.unInitCRCTable();
    StoreTest::TearDown();
  }
  void Fill() {
    Put(0, MakeRecord(u"C:\\WINDOWS\\NOTEPAD.EXE", 1));
    Put(1, MakeRecord(u"D:\\DATA\\REPORT.DOC", 3));
  }
  bool Logged(const std::u16string& prefix) {
    for (const auto& text : capture.Texts()) {
      if (text.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  rtstest::TempFolder folder;
  rtstest::TempFolder elsewhere;
  fs::path cacheFile = folder / "Cache.dat";
  fs::path victim = elsewhere / "victim";
  CCRCTableMgr crc;
  tarnref::LogCapture capture;
};

TEST_F(PlantedFiles, ASaveReplacesALinkAtTheCacheFileAndALoadRefusesIt) {
  Fill();
  fs::create_symlink(victim, cacheFile);
  EXPECT_EQ(util.Serialize(ctx, history), rts::kOk);
  EXPECT_EQ(ReadFileBytes(victim), "victim");
  EXPECT_FALSE(fs::is_symlink(cacheFile)) << "the link itself is replaced";
  EXPECT_EQ(TemporaryFilesBeside(cacheFile), 0);

  // A link planted at the cache file is not read: the file behind it may be anyone's.
  const std::string saved = ReadFileBytes(cacheFile);
  fs::remove(cacheFile);
  WriteFileBytes(victim, saved);
  fs::create_symlink(victim, cacheFile);
  util.FreeCacheTable(ctx, false);
  EXPECT_EQ(util.Deserialize(ctx, history, 0, false), rts::kErrCacheFileOpen);
  EXPECT_EQ(Items(0) + Items(1), 0u);
}

// The fixed-name temporary an earlier writer left is deleted before a save; a link
// there is removed itself, its target left as it was.
TEST_F(PlantedFiles, TheFixedNameTemporaryOfAnEarlierWriterIsDeletedBeforeASave) {
  Fill();
  const fs::path fixed = folder / "Cache.dat.tmp";
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to a file elsewhere" : "a file left by an older writer");
    if (link) {
      fs::create_symlink(victim, fixed);
    } else {
      WriteFileBytes(fixed, "left from an earlier run");
    }
    EXPECT_EQ(util.Serialize(ctx, history), rts::kOk);
    EXPECT_FALSE(fs::exists(fs::symlink_status(fixed)));
    EXPECT_EQ(ReadFileBytes(victim), "victim");
    EXPECT_EQ(TemporaryFilesBeside(cacheFile), 0);
  }
}

// A FIFO in place of the cache file would block an ordinary open until a writer came;
// a device would give bytes for ever. Both, and a folder, are refused at once (a hang
// fails by the test's timeout) and stay where they are.
TEST_F(PlantedFiles, AFifoADeviceOrAFolderInPlaceOfTheCacheFileIsRefusedAtOnce) {
  struct Case {
    const char* name;
    int (*make)(const char* path);
  };
  const std::vector<Case> cases = {
      {"FIFO", [](const char* path) { return ::mkfifo(path, 0600); }},
      {"device", [](const char* path) { return ::mknod(path, S_IFCHR | 0600, makedev(1, 5)); }},
      {"folder", [](const char* path) { return ::mkdir(path, 0700); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.make(cacheFile.c_str()) != 0) {
      ASSERT_EQ(errno, EPERM) << "only a kernel that refuses devices here excuses a case";
      std::cout << "  (" << c.name << " not made: the kernel refuses it here)\n";
      continue;
    }
    capture.Clear();
    EXPECT_EQ(util.Deserialize(ctx, history, 0, true), rts::kErrCacheFileOpen);
    EXPECT_TRUE(Logged(u"Open file for deserialize failed. file=" + cacheFile.u16string()));
    EXPECT_TRUE(fs::exists(fs::symlink_status(cacheFile))) << "not deleted, even when asked to";
    fs::remove(cacheFile);
  }
}

// A save keeps the file it replaces open across the rename and closes it after it
// returned, on a thread the next save and the store's end wait for: whatever was at the
// name (nothing, an old cache file, one that cannot be opened, a FIFO), the save
// succeeds, loads back whole, and leaves no descriptor of the file it replaced.
TEST_F(PlantedFiles, ASaveReplacesWhateverIsAtTheNameAndReleasesTheOldFileAfterwards) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& path)> plant;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}},
      {"an old cache file", [](const fs::path& path) { WriteFileBytes(path, "previous content"); }},
      {"an old cache file that cannot be opened",
       [](const fs::path& path) {
         WriteFileBytes(path, "previous content");
         platform::fault::FailNext(platform::fault::FileOp::kOpenRead);
       }},
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  Fill();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cacheFile);
    c.plant(cacheFile);
    EXPECT_EQ(util.Serialize(ctx, history), rts::kOk);
    EXPECT_EQ(TemporaryFilesBeside(cacheFile), 0);
    ctx.ReplacedCacheFile.Wait();
    EXPECT_FALSE(ctx.ReplacedCacheFile.Held());
    EXPECT_TRUE(rtstest::DescriptorsOfUnnamed(cacheFile).empty()) << "the old file's storage is given back";
    util.FreeCacheTable(ctx, false);
    EXPECT_EQ(util.Deserialize(ctx, history, 0, false), rts::kOk);
    EXPECT_EQ(Items(0) + Items(1), 2u);
  }
}

// Links planted at every name the dump writes leave their targets as they were; what
// the dump writes is for the owner only.
TEST_F(PlantedFiles, TheDumpWritesThroughNoLinkAndForTheOwnerOnly) {
  Fill();
  const std::vector<std::string> names = {"AllCacheRecord.txt", "hash0",      "hash1",     "hash2",
                                          "CacheHash0",         "CacheHash1", "CacheHash2"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fs::create_symlink(victim, folder / name);
    util.DumpHashEntryInfo(ctx, crc, history);
    EXPECT_EQ(ReadFileBytes(victim), "victim");
    for (const auto& entry : fs::directory_iterator(folder.Path())) fs::remove(entry.path());
  }
  util.DumpHashEntryInfo(ctx, crc, history);
  for (const char* name : {"AllCacheRecord.txt", "CacheHash0", "CacheHash1", "CacheHash2"}) {
    ASSERT_TRUE(fs::is_regular_file(folder / name)) << name;
    EXPECT_EQ(fs::status(folder / name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
}

TEST_F(PlantedFiles, ADumpFolderOthersCanWriteIsRefused) {
  Fill();
  for (const fs::perms open : {fs::perms::group_write, fs::perms::others_write}) {
    fs::permissions(folder.Path(), fs::perms::owner_all | open, fs::perm_options::replace);
    capture.Clear();
    EXPECT_EQ(util.DumpHashEntryInfo(ctx, crc, history), 0);
    EXPECT_TRUE(fs::is_empty(folder.Path()));
    EXPECT_TRUE(Logged(u"CRTSCacheUtil::DumpHashEntryInfo Dump folder is not safe: the dump folder " +
                       folder.Path().u16string() + u" is writable by group or others: chmod go-w "));
  }
}

// A file shorter than its fields say is damaged: cut inside table 1's index or count (an
// empty table), it once loaded as whole because the missing bytes read as zeros. (Cut
// before table 1's section, its index reads as 0: a structure mismatch, table 0 kept.)
TEST_F(PlantedFiles, ACacheFileCutInsideItsLastFieldIsDamaged) {
  Put(0, MakeRecord(u"C:\\WINDOWS\\NOTEPAD.EXE", 1));
  ASSERT_EQ(util.Serialize(ctx, history), rts::kOk);
  const std::string whole = ReadFileBytes(cacheFile);
  for (size_t cut = 1; cut < 8; ++cut) {
    SCOPED_TRACE(std::to_string(cut) + " bytes short");
    WriteFileBytes(cacheFile, whole.substr(0, whole.size() - cut));
    util.FreeCacheTable(ctx, false);
    EXPECT_EQ(util.Deserialize(ctx, history, 0, false), rts::kErrCacheFileDecrypt);
    EXPECT_EQ(Items(0) + Items(1), 0u) << "nothing of a damaged file is kept";
  }
  WriteFileBytes(cacheFile, whole);
  util.FreeCacheTable(ctx, false);
  EXPECT_EQ(util.Deserialize(ctx, history, 0, false), rts::kOk);
  EXPECT_EQ(Items(0), 1u);
}

}  // namespace
}  // namespace persisttest
