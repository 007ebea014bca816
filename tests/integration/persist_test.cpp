// The cache survives a restart: saved on the stop notification, reloaded at start-up,
// through the exports of the loaded library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/crypto.h"
#include "platform/file_io.h"
#include "rtscache/rtscache_ids.h"
#include "support/plugin_host.h"
#include "tarnref/config_service.h"
#include "tarnref/install.h"
#include "tarnref/log.h"

namespace rtstest {
namespace {

constexpr char kPassword[] = RTS_TEST_CACHE_FILE_PASSWORD;

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// RC4 under the MD5 digest of the password, from the platform layer alone.
std::string Rc4(const char* password, std::string bytes) {
  platform::CryptoProvider provider;
  platform::Md5Hash hash;
  platform::Rc4Key key;
  EXPECT_TRUE(provider.Acquire() && hash.Create(provider) && hash.HashData(password, std::strlen(password)) &&
              key.DeriveFromMd5(provider, hash));
  uint32_t length = static_cast<uint32_t>(bytes.size());
  EXPECT_TRUE(key.Decrypt(reinterpret_cast<uint8_t*>(&bytes[0]), &length, true));
  return bytes;
}

const std::vector<std::u16string> kFiles = {u"C:\\Program Files\\App\\app.exe", u"C:\\Windows\\System32\\kernel32.dll",
                                            u"D:\\Data\\report.docx"};

class PersistTest : public ::testing::Test {
 protected:
  void SetUp() override { tarnref::SetLogLevels("3"); }
  void TearDown() override { tarnref::ClearLogLevels(); }
  std::filesystem::path CacheFile() const { return install.Path() / "backup" / "30004" / "Cache.dat"; }
  // Files a save left beside the cache file under a name of its own ("Cache.dat.*.tmp").
  int TemporaryFiles() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CacheFile().parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("Cache.dat.", 0) == 0 && entry.path().extension() == ".tmp") ++count;
    }
    return count;
  }
  // The path as the plug-in builds and logs it.
  // The log names the cache file as the system opens it (one kind of separator).
  std::u16string LoggedPath() const { return (install.Path() / "backup" / "30004" / "Cache.dat").u16string(); }

  // Starts, records the files clean, stops: the stop notification saves.
  void RunAndSave(const std::vector<std::u16string>& files) {
    PluginHost host;
    ASSERT_EQ(host.Start(), RTS_OK);
    host.Run();
    for (const auto& file : files) ScanAndRecord(host, file, true);
    for (const auto& file : files) ASSERT_EQ(ScanNeeded(host, file), 0);
    host.Stop();
  }
  bool Logged(const std::u16string& prefix) {
    const auto texts = capture.Texts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::u16string& t) { return t.rfind(prefix, 0) == 0; });
  }

  InstalledFolder install;
  tarnref::LogCapture capture;
};

TEST_F(PersistTest, StopSavesAndTheNextStartFindsTheSameFiles) {
  RunAndSave(kFiles);
  ASSERT_TRUE(std::filesystem::exists(CacheFile()));
  EXPECT_EQ(std::filesystem::file_size(CacheFile()), 41u + 568u * kFiles.size());
  EXPECT_EQ(TemporaryFiles(), 0);

  capture.Clear();
  PluginHost host;
  ASSERT_EQ(host.Start(), RTS_OK);
  host.Run();
  for (const auto& file : kFiles) EXPECT_EQ(ScanNeeded(host, file), 0) << std::string(file.begin(), file.end());
  EXPECT_EQ(ScanNeeded(host, u"C:\\never\\seen.exe"), 1);
  EXPECT_TRUE(std::filesystem::exists(CacheFile())) << "the load keeps the file until the next save";
  EXPECT_FALSE(Logged(u"Failed to deserialize cache")) << "a clean reload";
}

TEST_F(PersistTest, TheFileIsTheSnapshotUnderTheDefaultPassword) {
  RunAndSave({kFiles[0]});
  const std::string image = Rc4(kPassword, ReadBytes(CacheFile()));
  ASSERT_EQ(image.size(), 41u + 568u);
  EXPECT_EQ(image.substr(0, 8), std::string("\x01\x45\x45\x00\x03\x00\x00\x00", 8));
  std::u16string key(kFiles[0]);
  for (char16_t& c : key) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  EXPECT_EQ(image.substr(33, key.size() * 2), std::string(reinterpret_cast<const char*>(key.data()), key.size() * 2));
}

#ifndef _WIN32
// Whoever can write the cache file's folder, or replace one above it, could plant a file
// that spares any path: such a folder holds no cache file for the plug-in. It neither
// loads the file there nor saves over it, and says why. (The modes are what the plug-in
// reads; root passes the kernel's checks.)
TEST_F(PersistTest, AFolderOthersCanWriteHoldsNoCacheFileTheCacheTrusts) {
  RunAndSave({kFiles[0]});
  const std::string saved = ReadBytes(CacheFile());
  const std::filesystem::path folder = CacheFile().parent_path();
  struct Case {
    const char* name;
    std::filesystem::path folder;
    std::filesystem::perms mode;
  };
  using std::filesystem::perms;
  const std::vector<Case> cases = {
      {"group-writable cache folder", folder, perms::owner_all | perms::group_all},
      {"world-writable backup folder above it", folder.parent_path(), perms::all},
      {"world-writable installation folder", install.Path(), perms::owner_all | perms::others_all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const perms before = std::filesystem::status(c.folder).permissions();
    std::filesystem::permissions(c.folder, c.mode, std::filesystem::perm_options::replace);
    capture.Clear();
    {
      PluginHost host;
      ASSERT_EQ(host.Start(), RTS_OK);
      host.Run();
      EXPECT_EQ(ScanNeeded(host, kFiles[0]), 1) << "the file there is not loaded";
      ScanAndRecord(host, kFiles[1], true);
      host.Stop();
    }
    EXPECT_EQ(ReadBytes(CacheFile()), saved) << "nor saved over";
    // The message names the folder at fault and the fix.
    const std::u16string fix = u"chmod go-w " + c.folder.u16string();
    const auto texts = capture.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::u16string& t) {
      return t.rfind(u"The cache file folder is not safe: the folder ", 0) == 0 && t.find(fix) != std::u16string::npos;
    }));
    std::filesystem::permissions(c.folder, before, std::filesystem::perm_options::replace);
  }
}
#endif

// A file this build cannot read is refused at start-up: the store starts empty.
TEST_F(PersistTest, ForeignAndTruncatedFilesAreRefused) {
  RunAndSave(kFiles);
  const std::string saved = ReadBytes(CacheFile());
  struct Case {
    const char* name;
    std::string content;
    std::u16string code;
  };
  const std::vector<Case> cases = {
      {"another password", Rc4("another password", Rc4(kPassword, saved)), u"0xe0ff0012"},
      {"truncated", saved.substr(0, saved.size() - 300), u"0xe0ff0009"},
      {"empty", "", u"0xe0ff0012"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(CacheFile(), c.content);
    capture.Clear();
    PluginHost host;
    ASSERT_EQ(host.Start(), RTS_OK);
    host.Run();
    for (const auto& file : kFiles) EXPECT_EQ(ScanNeeded(host, file), 1);
    EXPECT_TRUE(Logged(u"Failed to deserialize cache from file=" + LoggedPath() + u" err=" + c.code));
  }
}

TEST_F(PersistTest, ASaveOverAnExistingFileGoesThroughTheTemporaryFile) {
  RunAndSave({kFiles[0]});
  const std::string first = ReadBytes(CacheFile());
  // A second name of the old file: a save that wrote the cache file in place would
  // change it; one that renames a new file over the cache file leaves it as it was.
  const std::filesystem::path witness = install.Path() / "witness";
  std::filesystem::create_hard_link(CacheFile(), witness);
  RunAndSave(kFiles);
  EXPECT_EQ(ReadBytes(witness), first) << "the old file is intact";
  EXPECT_EQ(std::filesystem::file_size(CacheFile()), 41u + 568u * kFiles.size());
  EXPECT_EQ(TemporaryFiles(), 0);
}

TEST_F(PersistTest, SerializeDisabledNeitherLoadsNorSaves) {
  RunAndSave({kFiles[0]});
  const std::string saved = ReadBytes(CacheFile());
  const auto stamp = std::filesystem::last_write_time(CacheFile());
  PluginHost host;
  auto config = tarnref::AddConfigService(host.Organizer());
  config->SetValue(RTS_CFG_FILE_COPY_CACHE_ENABLE, true);   // file-copy cache
  config->SetValue(RTS_CFG_CACHE_SERIALIZE_ENABLE, false);  // serialize
  config->SetValue(RTS_CFG_THRESHOLD_MODE_ENABLE, false);   // threshold mode
  config->SetValue(RTS_CFG_VIRUS_SCAN_THRESHOLDS, std::u16string(u"5, 0; 10, 1; 15, 2; -1, 14"));
  config->SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, uint32_t{200});
  config->SetValue(RTS_CFG_WRITE_EXCEPTION_THRESHOLD, uint32_t{5});
  config->SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_RESET, uint32_t{1500});
  config->SetValue(RTS_CFG_CACHE_ENTRY_DEEP, uint32_t{50});
  ASSERT_EQ(host.Start(), RTS_OK);
  host.Run();
  EXPECT_EQ(ScanNeeded(host, kFiles[0]), 1) << "not loaded";
  ScanAndRecord(host, kFiles[1], true);
  host.Stop();
  EXPECT_TRUE(Logged(u"TARN_CFG_RT_CACHE_SERIALIZE_ENABLE config is not enable."));
  EXPECT_EQ(ReadBytes(CacheFile()), saved);
  EXPECT_EQ(std::filesystem::last_write_time(CacheFile()), stamp);
}

TEST_F(PersistTest, DumpCommandWritesTheReportIntoTheDumpFolder) {
  PluginHost host;
  ASSERT_EQ(host.Start(), RTS_OK);
  host.Run();
  ScanAndRecord(host, kFiles[2], true);
  TempFolder dumps;
  std::u16string folder = dumps.Path().u16string();
  ASSERT_EQ(host.Call(12, &folder[0], nullptr), RTS_OK);
  EXPECT_EQ(host.Organizer().DeliverCommand(RTS_COMMAND_DUMP), RTS_OK);
  EXPECT_EQ(host.Call(0, nullptr, nullptr), RTS_OK);
  const std::string report = ReadBytes(dumps.Path() / "AllCacheRecord.txt");
  size_t reports = 0;
  for (size_t at = report.find("Threshold Mode:"); at != std::string::npos;
       at = report.find("Threshold Mode:", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 2u);
  EXPECT_NE(report.find("\t\tD:\\DATA\\REPORT.DOCX\r\n"), std::string::npos);
  EXPECT_NE(report.find("*****************QXSM Cache Table Info"), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(dumps.Path() / "CacheHash0"), 12u + 568u);
  EXPECT_FALSE(std::filesystem::exists(dumps.Path() / "hash0"));
  // A dump folder that does not exist answers success and writes nothing.
  std::u16string missing = (dumps.Path() / "missing").u16string();
  ASSERT_EQ(host.Call(12, &missing[0], nullptr), RTS_OK);
  capture.Clear();
  tarnref::SetLogLevels("5");
  EXPECT_EQ(host.Call(0, nullptr, nullptr), RTS_OK);
  EXPECT_TRUE(Logged(u"CRTSCacheUtil::DumpHashEntryInfo Failed to create cache dump file"));
  EXPECT_FALSE(std::filesystem::exists(dumps.Path() / "missing"));
}

#ifndef _WIN32
// POSIX has no "c:\\": the dump goes into the installation folder's dump/, made at
// start-up for the owner only.
TEST_F(PersistTest, DefaultDumpFolderIsTheInstallationFoldersDump) {
  PluginHost host;
  ASSERT_EQ(host.Start(), RTS_OK);
  ScanAndRecord(host, kFiles[0], true);
  const std::filesystem::path dump = install.Path() / "dump";
  ASSERT_TRUE(std::filesystem::is_directory(dump));
  EXPECT_EQ(std::filesystem::status(dump).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(host.Call(RTS_FN_DUMP, nullptr, nullptr), RTS_OK);
  EXPECT_NE(ReadBytes(dump / "AllCacheRecord.txt").find("\t\tC:\\PROGRAM FILES\\APP\\APP.EXE\r\n"), std::string::npos);
}

// Without an installation folder there is no dump folder: a dump writes nothing, also
// not beneath the current folder (where "c:\\" would have pointed), and says so.
TEST_F(PersistTest, NoInstallationFolderMeansNoDumpAnywhere) {
  tarnref::SetInstalledFolder(u"");
  TempFolder current;
  std::filesystem::create_directory(current.Path() / "c:");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(current.Path());
  {
    PluginHost host;
    ASSERT_EQ(host.Start(), RTS_OK);
    capture.Clear();
    tarnref::SetLogLevels("5");
    EXPECT_EQ(host.Call(RTS_FN_DUMP, nullptr, nullptr), RTS_OK) << "function 0 answers success whatever the dump did";
    EXPECT_TRUE(Logged(u"CRTSCacheUtil::DumpHashEntryInfo Failed to create cache dump file"));
  }
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_empty(current.Path() / "c:"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(current.Path()), {}), 1) << "nothing beside it";
}
#endif

}  // namespace
}  // namespace rtstest
