// The inspector against files the plug-in wrote (its cache file, its table dumps, the
// decrypted snapshot) and against damaged copies of them: truncated, with flipped
// bytes, under a wrong password.
#include <gtest/gtest.h>

#include <boost/pool/pool.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cachefile_check/check_session.h"
#include "cachefile_check/snapshot_check.h"
#include "pluggable/history/historical_ver_manager.h"
#include "pluggable/store/rts_cache_util.h"
#include "rtscache/rtscache.h"
#include "support/plugin_host.h"
#include "support/store/locked_read.h"
#include "tarnref/install.h"

namespace inspecttest {
namespace {

// The order of these paths matters to the tests below. The first one is table 0's record 0, whose
// 18 characters place the terminator that a damage case overwrites, and the last one is the path
// with letters beyond ASCII, which the listing test checks apart from the others.
const std::vector<std::u16string> kTable0 = {u"/data/app/main.bin", u"/data/app/lib/libfoo.so", u"/data/readme.txt",
                                             u"/srv/www/index.html", u"/srv/www/\u00e9t\u00e9.png"};
const std::vector<std::u16string> kTable1 = {u"/second/a.txt", u"/second/b.txt"};
// A record lies in the image exactly as the struct lies in memory, so a record's offset is a plain
// multiple of this. The numbers 520 and 528 further down are positions of fields inside one
// record.
constexpr uint64_t kRecordBytes = sizeof(_record_info_);
// Table 0's index stands at 25, its count at 29 and its first record at 33. Table 1 follows
// directly, at 33 + 5 * kRecordBytes. The sum holds because the history is empty; entries there
// would push both tables back.
constexpr uint64_t kTable0Records = 25 + 8;  // header, empty history, table count; table 0's index and count

struct Result {
  // The tests expect 0 for a valid file (with or without warnings) and for the help, 1 for a
  // damaged one, 2 for a bad command line and 3 for a file that cannot be read.
  int exitCode;
  std::string out;
  std::string err;
};

// Runs the inspector inside the test process with string streams in place of the standard ones, so
// a test can look at the exit code, the report and the error text of one run separately.
Result Inspect(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = rtsinspect::RunInspector(args, out, err);
  return {code, out.str(), err.str()};
}

// Binary mode keeps the offsets exact where text mode would translate line ends. A file that does
// not open yields an empty string, not a failure here.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating matters because the loops write one scratch name again and again: a shorter copy must
// not keep the tail of a longer one. The stream is closed on return, so the inspector then reads
// the complete file.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Upper(const std::u16string& path) {
  std::string narrow;
  for (char16_t c : path) {
    if (c < 0x80) narrow.push_back(static_cast<char>(c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c));
  }
  return narrow;
}

// The plug-in loaded as the host loads it writes a cache file and its table dumps.
class InspectTest : public ::testing::Test {
 protected:
  // The plug-in runs once for the whole suite and the tests share what it wrote. A test must
  // therefore leave the cache file and the dumps as they are and damage a copy under a scratch
  // name.
  static void SetUpTestSuite() {
    folder = new rtstest::TempFolder();
    tarnref::SetInstalledFolder(folder->Path().u16string());
    {
      // The inner scope ends the host's life before the installed folder is reset below, so the
      // plug-in never runs on with another folder.
      rtstest::PluginHost host;
      ASSERT_EQ(host.Start(), RTS_OK);
      host.Run();
      for (const auto& path : kTable0) rtstest::ScanAndRecord(host, path, true, 3);
      for (const auto& path : kTable1) {
        rtstest::FileCall scan(path);
        // Sends the path to the second table, which the reports show as table 1. The same request
        // and node then go through call 8 and call 9, with the result filled in between.
        scan.node.bUseSecondTable = 1;
        ASSERT_EQ(host.Call(8, &scan.request, &scan.node), RTS_OK);
        scan.node.bCacheResult = 1;
        // Differs from the 3 given to table 0's paths, so that the JSON test can tell from a
        // record's scan count which table it came from.
        scan.node.uiCountOfVirusScan = 7;
        ASSERT_EQ(host.Call(9, &scan.request, &scan.node), RTS_OK);
      }
      const std::u16string dump = folder->Path().u16string();
      ASSERT_EQ(host.Call(12, const_cast<char16_t*>(dump.c_str()), nullptr), RTS_OK);
      ASSERT_EQ(host.Call(0, nullptr, nullptr), RTS_OK);
      host.Stop();
    }
    tarnref::SetInstalledFolder(std::nullopt);
  }
  // Deleting the object is what removes the folder or, after a failure, keeps it, so this has to
  // wait until the last test has read its files.
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }

  static std::filesystem::path CacheFile() { return folder->Path() / "backup" / "30004" / "Cache.dat"; }
  static std::filesystem::path Dump(int table) { return folder->Path() / ("CacheHash" + std::to_string(table)); }
  // Scratch files lie beside the plug-in's own output, so a name must not collide with "backup" or
  // the "CacheHash" files. Using a name twice overwrites the earlier file.
  std::filesystem::path Scratch(const std::string& name) const { return folder->Path() / name; }

  // The plug-in's snapshot of the cache file, through the inspector's --decrypt-to.
  std::string Snapshot() {
    // The image stays in the folder after the call, and the snapshot test inspects it there by the
    // same name.
    const std::filesystem::path image = Scratch("snapshot.bin");
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
    // function that returns a string.
    EXPECT_EQ(Inspect({CacheFile().string(), "--decrypt-to", image.string(), "--no-records"}).exitCode, 0);
    return ReadBytes(image);
  }

  static rtstest::TempFolder* folder;
};

rtstest::TempFolder* InspectTest::folder = nullptr;

TEST_F(InspectTest, CacheFileOfThePlugInIsValidAndListsEveryRecord) {
  ASSERT_TRUE(std::filesystem::exists(CacheFile()));
  const Result result = Inspect({CacheFile().string()});
  ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
  EXPECT_NE(result.out.find("cache file, " + std::to_string(std::filesystem::file_size(CacheFile())) +
                            " bytes, decrypted with the build's default password"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("signature 0x00454501, format version 3, bucket depth 50, threshold mode off"),
            std::string::npos);
  EXPECT_NE(result.out.find("table 0: 5 records"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("table 1: 2 records"), std::string::npos) << result.out;
  for (size_t i = 0; i + 1 < kTable0.size(); ++i) EXPECT_NE(result.out.find(Upper(kTable0[i])), std::string::npos) << i;
  EXPECT_NE(result.out.find("/SRV/WWW/\xc3\xa9T\xc3\xa9.PNG"), std::string::npos) << "paths print as UTF-8";
  // The line end belongs to the check: with a warning the line would go on as "valid with 1
  // warning".
  EXPECT_NE(result.out.find("result      valid\n"), std::string::npos) << "no warnings for the plug-in's own file";
}

TEST_F(InspectTest, JsonCarriesTheRecordsFields) {
  const Result result = Inspect({CacheFile().string(), "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report["valid"], true);
  EXPECT_EQ(report["kind"], "cache file");
  EXPECT_EQ(report["file"], CacheFile().string());
  EXPECT_TRUE(report["error"].is_null());
  ASSERT_EQ(report["tables"].size(), 2u);
  std::map<std::string, unsigned> lengths;  // path -> its length as stored (UTF-16 units)
  for (size_t t = 0; t < 2; ++t) {
    const nlohmann::json& table = report["tables"][t];
    EXPECT_EQ(table["index"], t);
    EXPECT_EQ(table["count"], t == 0 ? kTable0.size() : kTable1.size());
    for (const nlohmann::json& record : table["records"]) {
      lengths[record["path"]] = record["length"];
      EXPECT_EQ(record["scanCount"], t == 0 ? 3 : 7) << record;
    }
  }
  // The map would merge equal paths, so a size of 5 + 2 = 7 also shows that no path was listed
  // twice or under both tables.
  EXPECT_EQ(lengths.size(), kTable0.size() + kTable1.size());
  EXPECT_EQ(lengths["/DATA/README.TXT"], 16u);
  EXPECT_EQ(lengths["/SRV/WWW/\xc3\xa9T\xc3\xa9.PNG"], 16u) << "UTF-8 in the path, UTF-16 units in the length";
  EXPECT_EQ(lengths["/SECOND/B.TXT"], 13u) << "table 1's records";

  // --records bounds each table's list; --no-records drops it.
  const nlohmann::json one = nlohmann::json::parse(Inspect({CacheFile().string(), "--json", "--records", "1"}).out);
  EXPECT_EQ(one["tables"][0]["records"].size(), 1u);
  const nlohmann::json none = nlohmann::json::parse(Inspect({CacheFile().string(), "--json", "--no-records"}).out);
  EXPECT_FALSE(none["tables"][0].contains("records"));
  // The count of readable records is still 5, so leaving out the list does not leave out reading
  // the records.
  EXPECT_EQ(none["tables"][0]["readable"], kTable0.size());
}

TEST_F(InspectTest, DecryptedSnapshotAndTableDumpsReadAsTheSameRecords) {
  const std::string image = Snapshot();
  // The first 25 bytes, then an index and a count of 4 bytes each for two tables, then 5 + 2 = 7
  // records.
  EXPECT_EQ(image.size(), 25 + 2 * 8 + kRecordBytes * (kTable0.size() + kTable1.size()));
  const std::filesystem::path snapshot = Scratch("snapshot.bin");
  const Result fromSnapshot = Inspect({snapshot.string(), "--json"});
  ASSERT_EQ(fromSnapshot.exitCode, 0) << fromSnapshot.err;
  EXPECT_EQ(nlohmann::json::parse(fromSnapshot.out)["kind"], "snapshot");

  // There is a third dump, of an empty table, although the snapshot holds two tables.
  const struct {
    int table;
    size_t records;
  } dumps[] = {{0, kTable0.size()}, {1, kTable1.size()}, {2, 0}};
  for (const auto& dump : dumps) {
    const Result result = Inspect({Dump(dump.table).string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The 12 bytes are the 8 in front of the records and the 4 of the end mark, so the empty
    // table's dump is 12 bytes long.
    EXPECT_NE(result.out.find("table dump, " + std::to_string(12 + kRecordBytes * dump.records) + " bytes"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("dump: " + std::to_string(dump.records) + " records"), std::string::npos);
  }
  // The dump's records are the snapshot's, byte for byte.
  const std::string table0 = ReadBytes(Dump(0));
  const size_t recordBytes = kRecordBytes * kTable0.size();
  // Records start at 8 in a dump and at 33 in the snapshot; from there on table 0's five must
  // match.
  EXPECT_EQ(table0.substr(8, recordBytes), image.substr(kTable0Records, recordBytes));
}

TEST_F(InspectTest, WrongPasswordIsCaughtByTheSignature) {
  // Decrypting with another password does not fail by itself, it just yields other bytes. The
  // signature at offset 0 is the first place where this shows.
  const Result wrong = Inspect({CacheFile().string(), "--password", "not the password"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.out.find("offset 0 (signature)"), std::string::npos) << wrong.out;
  EXPECT_NE(wrong.out.find("wrong password"), std::string::npos);
  EXPECT_NE(wrong.err.find("damaged at offset 0 (signature)"), std::string::npos) << wrong.err;
  const Result right = Inspect({CacheFile().string(), "--password", RTS_TEST_CACHE_FILE_PASSWORD, "--no-records"});
  EXPECT_EQ(right.exitCode, 0) << right.out;
}

struct Damage {
  const char* name;
  // This can differ from the reported offset, since an error names the start of the field. The
  // history count takes bytes 17 to 20, so a change at 20 is reported at 17.
  uint64_t offset;  // of the byte changed in the cache file
  uint8_t xorMask;
  uint64_t reported;  // the offset the error names
  const char* field;
};

// RC4 is a stream cipher: a flipped bit of the cache file flips the same bit of the
// snapshot, so each structure can be damaged through the encrypted file itself.
TEST_F(InspectTest, FlippedBytesOfTheCacheFileAreNamedByFieldAndOffset) {
  const uint64_t record0 = kTable0Records;
  const uint64_t table1 = record0 + kRecordBytes * kTable0.size();
  // Each mask makes a value that cannot be right. Format version 3 becomes 7, the table count 2
  // becomes 3, and table 1's index 1 becomes 3. For the key length, 0x02 in the second byte adds
  // 512, more than the 260 UTF-16 units that fit in the 520 bytes before that field. 0x40 in the
  // history count's top byte makes it over a thousand million.
  const Damage cases[] = {
      {"signature", 1, 0x01, 0, "signature"},
      {"format version", 4, 0x04, 4, "format version"},
      {"history count", 20, 0x40, 17, "history count"},
      {"table count", 21, 0x01, 21, "table count"},
      {"table 0 index", 25, 0x01, 25, "table index"},
      {"key length", record0 + 2 * kRecordBytes + 521, 0x02, record0 + 2 * kRecordBytes + 520,
       "table 0 record 2 uiFileNameLength"},
      // "/DATA/APP/MAIN.BIN" has 18 characters; its terminator follows them.
      {"key terminator", record0 + 2 * 18, 0x41, record0 + 2 * 18, "table 0 record 0 szFileName"},
      {"table 1 index", table1, 0x02, table1, "table index"},
  };
  const std::string original = ReadBytes(CacheFile());
  for (const Damage& damage : cases) {
    // Starts from the undamaged bytes for each case; otherwise the first damage would stay in and
    // hide the later ones.
    std::string bytes = original;
    bytes[damage.offset] = static_cast<char>(bytes[damage.offset] ^ damage.xorMask);
    const std::filesystem::path damaged = Scratch("damaged.dat");
    WriteBytes(damaged, bytes);
    const Result result = Inspect({damaged.string(), "--no-records"});
    EXPECT_EQ(result.exitCode, 1) << damage.name << "\n" << result.out;
    EXPECT_NE(result.out.find("error       offset " + std::to_string(damage.reported) + " (" + damage.field + ")"),
              std::string::npos)
        << damage.name << "\n"
        << result.out;
  }
}

TEST_F(InspectTest, ARecordCountBeyondTheImageNamesTheRecordWhereItEnds) {
  std::string bytes = ReadBytes(CacheFile());
  // Table 1 is the last section, so a count that is too large runs straight into the end of the
  // image. In table 0 the reading would first run into table 1's bytes.
  const uint64_t table1 = kTable0Records + kRecordBytes * kTable0.size();
  bytes[table1 + 4] = static_cast<char>(bytes[table1 + 4] ^ 0x08);  // table 1's 2 records become 10
  const std::filesystem::path damaged = Scratch("count.dat");
  WriteBytes(damaged, bytes);
  const Result result = Inspect({damaged.string(), "--no-records"});
  EXPECT_EQ(result.exitCode, 1);
  // The 2 records are read, then the image ends where the third would begin.
  const uint64_t end = table1 + 8 + 2 * kRecordBytes;
  EXPECT_NE(result.out.find("table 1: 10 records (2 readable)"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("error       offset " + std::to_string(end) + " (table 1 record 2): the record count 10"),
            std::string::npos)
      << result.out;
}

TEST_F(InspectTest, AStoredHashThatIsNotTheKeysIsAWarningNotAnError) {
  std::string bytes = ReadBytes(CacheFile());
  // Skips one whole record to reach record 1, then goes to the stored hash at 528 in it. The key
  // itself is untouched, so it no longer matches its hash.
  const uint64_t hash = kTable0Records + kRecordBytes + 528;
  bytes[hash] = static_cast<char>(bytes[hash] ^ 0x01);
  const std::filesystem::path damaged = Scratch("hash.dat");
  WriteBytes(damaged, bytes);
  const Result result = Inspect({damaged.string(), "--no-records"});
  EXPECT_EQ(result.exitCode, 0) << "the loader takes the record";
  EXPECT_NE(result.out.find("warning     offset " + std::to_string(hash) + " (table 0 record 1 uiPathHash)"),
            std::string::npos)
      << result.out;
}

TEST_F(InspectTest, ADuplicateKeyIsAWarningAndTheLoaderKeepsOnlyTheFirst) {
  std::string image = Snapshot();
  // Record 3 becomes a copy of record 0 of the same length, so no offset or count changes. This is
  // done on the decrypted image: in a stream cipher's output, bytes moved to another position
  // would decrypt to something else.
  image.replace(kTable0Records + 3 * kRecordBytes, kRecordBytes, image.substr(kTable0Records, kRecordBytes));
  const std::filesystem::path snapshot = Scratch("duplicate.bin");
  WriteBytes(snapshot, image);
  const Result result = Inspect({snapshot.string(), "--no-records"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("warning     offset " + std::to_string(kTable0Records + 3 * kRecordBytes) +
                            " (table 0 record 3): the same key as record 0"),
            std::string::npos)
      << result.out;
  // There is exactly one warning because the hash was copied along with the key and still fits it.
  EXPECT_NE(result.out.find("valid with 1 warning\n"), std::string::npos) << result.out;
}

TEST_F(InspectTest, EveryTruncationOfTheCacheFileIsDamagedAtOrBeforeItsEnd) {
  const std::string original = ReadBytes(CacheFile());
  const std::filesystem::path cut = Scratch("cut.dat");
  // Every length up to the first record, then a few inside every record and section.
  std::vector<size_t> lengths;
  for (size_t length = 0; length < original.size(); ++length) {
    // True for the last 8 lengths. Written as a sum because original.size() - 9 would wrap around
    // for a file shorter than 9 bytes.
    const bool nearEnd = length + 9 > original.size();
    // Takes lengths 0 to 33, then three at each multiple of the record size. The multiples count
    // from the start of the file, so within table 0 they fall 33 bytes before a record's start,
    // inside the previous record.
    if (length <= kTable0Records || length % kRecordBytes < 3 || nearEnd) lengths.push_back(length);
  }
  for (size_t length : lengths) {
    WriteBytes(cut, original.substr(0, length));
    const Result result = Inspect({cut.string(), "--json", "--no-records"});
    ASSERT_EQ(result.exitCode, 1) << length;
    const nlohmann::json report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["valid"], false) << length;
    ASSERT_TRUE(report["error"].is_object()) << length << result.out;
    // The error must not point past the cut, as nothing can be read there. For the empty file this
    // leaves offset 0 alone.
    EXPECT_LE(report["error"]["offset"].get<uint64_t>(), length) << result.out;
  }
}

TEST_F(InspectTest, DamagedTableDumpsAreNamed) {
  const std::string dump = ReadBytes(Dump(0));
  // A dump's size must fit its record count, so losing 100 bytes is reported at the count. In the
  // last case the final byte is the top one of the end mark, which turns 0x00545402 into
  // 0x01545402.
  const struct {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"truncated", dump.substr(0, dump.size() - 100), "offset 0 (record count): 5 records make a file of"},
      {"too short", dump.substr(0, 7), "offset 0 (size): 7 bytes"},
      {"end mark", dump.substr(0, dump.size() - 1) + "\x01", "(end mark): 0x01545402 is not the end mark 0x00545402"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path damaged = Scratch("dump.bin");
    WriteBytes(damaged, c.bytes);
    // The kind is given, so this tests the checks on a dump and not how the kind of a damaged file
    // is recognised.
    const Result result = Inspect({damaged.string(), "--kind", "dump", "--no-records"});
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_NE(result.out.find(c.expected), std::string::npos) << c.name << "\n" << result.out;
  }
}

TEST_F(InspectTest, CommandLineAndUnreadableFilesHaveTheirOwnExitCodes) {
  EXPECT_EQ(Inspect({}).exitCode, 2);
  // The file is valid, so the 2 comes from the unknown kind alone.
  EXPECT_EQ(Inspect({"--kind", "banana", CacheFile().string()}).exitCode, 2);
  EXPECT_EQ(Inspect({CacheFile().string(), "second"}).exitCode, 2);
  const Result missing = Inspect({Scratch("absent.dat").string()});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
  EXPECT_EQ(Inspect({"--help"}).exitCode, 0);
}

// The plug-in's loader, on a context of the default settings, as the judge of what a
// damaged image is.
bool LoaderAccepts(const std::string& image) {
  // A new context for each image keeps the records of one call from affecting the next.
  RTS_CacheContext ctx;
  CRTSCacheUtil util;
  HistoricalVerManager history;
  EXPECT_EQ(util.InitCacheContext(ctx), 1);
  std::istringstream in(image);
  const int32_t result = util.StreamDeserialize(ctx, in, history, 0);
  // The verdict is already held in result, so the table can be freed, and after it the pool. This
  // runs several times for each byte of the image, so whatever stayed allocated would add up.
  util.FreeCacheTable(ctx, true);
  rtstest::DeletePool(ctx);
  return result >= 0;
}

// Goes straight to the check of the bytes, without a file or command line. Warnings do not count
// as refusal, because the loader takes such records too.
bool InspectorAccepts(const std::string& image) {
  rtsinspect::Inspection inspection;
  rtsinspect::CheckSnapshot(reinterpret_cast<const uint8_t*>(image.data()), image.size(), &inspection);
  return !inspection.error.has_value();
}

TEST_F(InspectTest, InspectorAndLoaderAgreeOnEveryTruncationAndEveryFlippedByte) {
  const std::string image = Snapshot();
  ASSERT_TRUE(LoaderAccepts(image));
  ASSERT_TRUE(InspectorAccepts(image));
  // A file shorter than its fields say is damaged for both, wherever it is cut: also
  // inside table 1's index or count, whose missing bytes would read as an empty table.
  for (size_t length = 0; length < image.size(); ++length) {
    const std::string cut = image.substr(0, length);
    ASSERT_FALSE(InspectorAccepts(cut)) << length;
    ASSERT_FALSE(LoaderAccepts(cut)) << length;
  }
  for (size_t offset = 0; offset < image.size(); ++offset) {
    // Bucket depth, threshold mode and pattern type are compared with the running
    // plug-in's settings, which the inspector does not know.
    if (offset >= 8 && offset < 17) continue;
    // The lowest and the highest bit of each byte: a small change of a number and a large one,
    // which in a top byte also flips the sign of a signed field.
    for (uint8_t mask : {0x01, 0x80}) {
      std::string flipped = image;
      flipped[offset] = static_cast<char>(flipped[offset] ^ mask);
      // Neither answer is prescribed. A changed hash, for instance, is accepted by both, while a
      // changed signature is refused by both; what counts is that they agree.
      ASSERT_EQ(InspectorAccepts(flipped), LoaderAccepts(flipped)) << "offset " << offset << " mask " << int{mask};
    }
  }
}

}  // namespace
}  // namespace inspecttest
