// The engine's signature releases as pattern versions: what a database folder holds,
// the release number a change makes, the state file kept across runs, and bad input.
// The tests write their signature files; a .cvd is built here (a 512-byte header, then a
// tar.gz holding one .ndb), and libclamav's own reading of it is the reference.
#include "rtscache_host/signature_release.h"

#include <clamav.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_walk.h"
#include "rtscache_host/pattern_folder.h"
#include "rtscache_host/signature_database.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using rtshost::DatabaseContent;
using rtshost::ReleaseDelivery;
using rtshost::ReleasePlan;
using rtshost::SignatureRelease;

// An .ndb line of 55 bytes, newline included: the 16 characters "Test.Body-1:0:*:", 38 hex digits,
// then the line end. Tests below count on that layout, both for the one-digit change at offset 30
// and for comparing the unpacked line.
constexpr char kNdb[] = "Test.Body-1:0:*:5254534341434845544553540a0b0c0d0e0f10\n";
constexpr char kHdb[] = "0123456789abcdef0123456789abcdef:1234:Test.Hash-1\n";

// Replaces the whole file and closes it on return, so a read that follows sees the full content.
// Unlike hosttest::WriteFile it makes no folders: the parent must exist, or nothing is written and
// no error is raised here.
void Write(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A tar holding one file, gzip-compressed.
std::string TarGz(const std::string& name, const std::string& content) {
  // The header is one 512-byte block, zero-filled so that unset fields are empty. The name must
  // stay under 100 bytes, because the mode field starts at offset 100.
  std::string tar(512, '\0');
  std::memcpy(&tar[0], name.data(), name.size());
  std::snprintf(&tar[100], 8, "%07o", 0644);
  std::snprintf(&tar[108], 8, "%07o", 0);
  std::snprintf(&tar[116], 8, "%07o", 0);
  // Tar numbers are octal text: eleven digits and a NUL fill the 12-byte field. The 55 bytes of
  // kNdb become "00000000067".
  std::snprintf(&tar[124], 12, "%011o", static_cast<unsigned>(content.size()));
  std::snprintf(&tar[136], 12, "%011o", 1700000000u);
  tar[156] = '0';
  std::memcpy(&tar[257], "ustar", 6);
  std::memcpy(&tar[263], "00", 2);
  // The tar checksum is defined with its own eight bytes counted as spaces, so they are blanked
  // before summing and overwritten with the result afterwards. A header field set after the sum
  // would make the checksum wrong.
  std::memset(&tar[148], ' ', 8);
  unsigned sum = 0;
  // Summed as unsigned bytes, since plain char may be signed and a byte above 127 would then
  // subtract.
  for (char c : tar) sum += static_cast<unsigned char>(c);
  std::snprintf(&tar[148], 8, "%06o", sum);
  tar[155] = ' ';
  tar += content;
  // Pads the content to a full block: 55 bytes get 457 zeros. The outer remainder turns a pad of
  // 512 into 0 when the content already ends on a block boundary.
  tar.append((512 - content.size() % 512) % 512, '\0');
  // Two zero blocks mark the end of a tar archive.
  tar.append(1024, '\0');

  z_stream stream{};
  // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of its
  // own zlib wrapper.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound is asked for after deflateInit2, so it covers the gzip wrapper too. With that much
  // room a single deflate call with Z_FINISH must reach Z_STREAM_END, and no output loop is
  // needed.
  std::string out(deflateBound(&stream, tar.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(&tar[0]);
  stream.avail_in = static_cast<uInt>(tar.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Drops the unused rest of the bound. The digest in the .cvd header is taken over these exact
  // bytes, so a tail left here would become part of the body.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Lower-case hex of the MD5. With no result buffer passed in, libclamav allocates the digest and
// the caller frees it. If hashing fails the digest is null, the loop does not run, and the result
// is an empty string.
std::string Md5Hex(const std::string& data) {
  unsigned int length = 0;
  unsigned char* digest = cl_hash_data("md5", data.data(), data.size(), nullptr, &length);
  std::string hex;
  // Two hex digits and the NUL that snprintf adds.
  char two[3];
  for (unsigned int i = 0; digest != nullptr && i < length; ++i) {
    std::snprintf(two, sizeof(two), "%02x", digest[i]);
    hex += two;
  }
  free(digest);  // NOLINT(cppcoreguidelines-no-malloc): libclamav's allocation
  return hex;
}

// A database file as freshclam leaves one: the header (its fields as the official
// files have them, padded with spaces to 512 bytes) and the compressed tar.
std::string Cvd(uint32_t version, const std::string& versionField = "") {
  // The body is built first because the header carries the MD5 of the compressed bytes. A
  // non-empty versionField goes into the header verbatim in place of the number, which lets a test
  // write a version that is not one, such as "27x00".
  const std::string body = TarGz("test.ndb", kNdb);
  // Colons separate the fields, which is why the time reads 12-00. After the version come the
  // signature count, 1 for the single line of kNdb, and the functionality level, 90.
  std::string header =
      "ClamAV-VDB:04 Jan 2027 12-00 +0000:" + (versionField.empty() ? std::to_string(version) : versionField) +
      ":1:90:" + Md5Hex(body) + ":unsigned:rtstest:1799064000";
  header.resize(512, ' ');
  return header + body;
}

std::u16string U16(const fs::path& path) { return path.u16string(); }

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros work only in functions returning
// void. After a failure the test goes on with whatever content was filled in.
DatabaseContent Read(const fs::path& folder) {
  DatabaseContent content;
  std::string error;
  EXPECT_TRUE(rtshost::ReadDatabaseContent(U16(folder), &content, &error)) << error;
  return content;
}

// The counterpart of Read for folders that must be refused: it checks that reading fails and hands
// back the message, which callers search for the entry's name and the reason.
std::string ReadError(const fs::path& folder) {
  DatabaseContent content;
  std::string error;
  EXPECT_FALSE(rtshost::ReadDatabaseContent(U16(folder), &content, &error));
  return error;
}

// Passes the previous release's own number as the pattern version, so the two agree and the plan
// depends on the content alone. The case where they disagree is covered through BeginRelease in
// the last test.
ReleasePlan Plan(const std::optional<SignatureRelease>& previous, const DatabaseContent& now) {
  ReleasePlan plan;
  std::string error;
  const std::optional<uint32_t> pattern = previous ? std::optional<uint32_t>(previous->number) : std::nullopt;
  EXPECT_TRUE(rtshost::PlanRelease(previous, pattern, now, &plan, &error)) << error;
  return plan;
}

// A database folder and the release last delivered from it.
class ReleaseSequence {
 public:
  explicit ReleaseSequence(const fs::path& folder) : m_folder(folder) { fs::create_directories(folder); }

  // The plan for the folder as it is now; the release becomes the one delivered.
  ReleasePlan Next() {
    // Each call moves the sequence on, so a second call without a change in the folder compares
    // the folder with itself and should plan nothing. Delivery is assumed to succeed: no state
    // file or pattern folder takes part.
    ReleasePlan plan = Plan(m_last, Read(m_folder));
    m_last = plan.release;
    return plan;
  }
  const fs::path& Folder() const { return m_folder; }

 private:
  fs::path m_folder;
  // Empty until the first Next, which is how the first plan comes to have no previous release.
  std::optional<SignatureRelease> m_last;
};

TEST(SignatureRelease, PlainFilesRaiseTheReleaseOnEveryChangeOfTheSetAndOnNothingElse) {
  rtstest::TempFolder temp;
  ReleaseSequence db(temp / "db");
  Write(db.Folder() / "local.ndb", kNdb);
  Write(db.Folder() / "local.hdb", kHdb);
  const ReleasePlan first = db.Next();
  EXPECT_EQ(first.delivery, ReleaseDelivery::kPurge) << "no release was delivered before";
  EXPECT_TRUE(first.purgeFirst);
  EXPECT_EQ(first.release.number, 1u);
  EXPECT_EQ(first.release.content.plainFiles, 2u);

  // Tracks the number the sequence should have reached. It is captured by reference in both
  // lambdas below: expectUpdate raises it by one, expectNothing leaves it. Seven updates follow,
  // so the test ends at 8, and a wrong step also shows up in the checks after it.
  uint32_t expected = 1;
  const auto expectUpdate = [&](const char* what) {
    const ReleasePlan plan = db.Next();
    ++expected;
    EXPECT_EQ(plan.delivery, ReleaseDelivery::kUpdate) << what;
    EXPECT_EQ(plan.release.number, expected) << what;
    EXPECT_EQ(plan.versions, std::vector<uint32_t>{expected}) << what;
    EXPECT_FALSE(plan.purgeFirst) << what;
  };
  const auto expectNothing = [&](const char* what) {
    const ReleasePlan plan = db.Next();
    EXPECT_EQ(plan.delivery, ReleaseDelivery::kNothing) << what << ": " << plan.what;
    EXPECT_EQ(plan.release.number, expected) << what;
    EXPECT_TRUE(plan.versions.empty()) << what;
  };

  expectNothing("the same files");
  // Moves the time back while keeping the bytes, so a release derived from file times would fail
  // here.
  fs::last_write_time(db.Folder() / "local.ndb",
                      fs::last_write_time(db.Folder() / "local.ndb") - std::chrono::hours(5));
  expectNothing("a time changed, the bytes not");
  // One ignored file and one ignored folder. A folder whose name does look like a signature file
  // is an error instead, as the "subfolder" case further down shows.
  Write(db.Folder() / "freshclam.dat", "bookkeeping");
  fs::create_directory(db.Folder() / "clamav-0123.tmp");
  expectNothing("names libclamav does not load");
  // Offset 30 is the fifteenth hex digit of the body, a '4' that becomes 'f'. The file keeps its
  // name and length, so the change is visible only in the bytes.
  Write(db.Folder() / "local.ndb", std::string(kNdb).replace(30, 1, "f"));
  expectUpdate("one byte of a body signature changed");
  Write(db.Folder() / "more.ldb", "Test.Logical-1;Engine:51-255,Target:0;0;5254534341434845\n");
  expectUpdate("a file added");
  fs::rename(db.Folder() / "more.ldb", db.Folder() / "other.ldb");
  expectUpdate("a file renamed (names are part of the set)");
  fs::rename(db.Folder() / "other.ldb", db.Folder() / "other.ndb");
  expectUpdate("an extension changed, the name's length and place not (its lines mean other things)");
  fs::rename(db.Folder() / "other.ndb", db.Folder() / "OTHER.NDB");
  expectUpdate("a name's case changed (libclamav loads either)");
  // Emptying the file and removing it are separate steps on purpose: the removal takes away no
  // signature bytes, only a name, and still has to count as a change.
  Write(db.Folder() / "local.hdb", "");
  expectUpdate("a signature removed");
  fs::remove(db.Folder() / "local.hdb");
  expectUpdate("an empty file removed");
  expectNothing("the same files again");
}

TEST(SignatureRelease, HeaderVersionsMakeTheReleaseAndAVersionGoingDownIsARollback) {
  rtstest::TempFolder temp;
  ReleaseSequence db(temp / "db");
  Write(db.Folder() / "main.cvd", Cvd(62));
  Write(db.Folder() / "daily.cvd", Cvd(27000));
  Write(db.Folder() / "bytecode.cvd", Cvd(335));
  const ReleasePlan first = db.Next();
  // With no plain files and no earlier release, the number is the sum of the header versions: 62 +
  // 27000 + 335 = 27397.
  EXPECT_EQ(first.release.number, 62u + 27000u + 335u);
  ASSERT_EQ(first.release.content.versioned.size(), 3u);
  // daily has index 1 both in the order written above and in alphabetical order, so this check
  // does not tell the two apart.
  EXPECT_EQ(first.release.content.versioned[1].name, "daily");
  EXPECT_EQ(first.release.content.versioned[1].version, 27000u);

  struct Step {
    const char* what;
    const char* file;  // written (with version) or, for version 0, removed
    uint32_t version;
    ReleaseDelivery delivery;
    int64_t change;  // of the release number; 0: only its sign is checked
    size_t events;
  };
  // The steps build on each other and cannot be reordered freely. From 27397 the number goes to
  // 27398, 27402, 27402, 27401, 27402, 27403, 27401 and 27441. Removing bytecode still adds one
  // although the sum of versions drops by 335. When daily.cld goes back to 27004 it stays above
  // the 27003 of daily.cvd, so it remains the file that counts.
  const Step steps[] = {
      {"daily's next release", "daily.cld", 27001, ReleaseDelivery::kUpdate, 1, 1},
      {"daily four releases on (a host stopped for days)", "daily.cld", 27005, ReleaseDelivery::kUpdate, 4, 4},
      {"the older daily.cvd beside it is not what libclamav loads", "daily.cvd", 27003, ReleaseDelivery::kNothing, 0,
       0},
      {"daily back by one", "daily.cld", 27004, ReleaseDelivery::kRollback, -1, 1},
      {"main rebuilt, one version up", "main.cvd", 63, ReleaseDelivery::kUpdate, 1, 1},
      {"bytecode removed: a change in the set", "bytecode.cvd", 0, ReleaseDelivery::kUpdate, 1, 1},
      {"main down while nothing else moves", "main.cvd", 61, ReleaseDelivery::kRollback, -2, 1},
      {"a new database counts in full: too many releases to step", "extra.cvd", 40, ReleaseDelivery::kUpdate, 40, 1},
  };
  uint32_t number = first.release.number;
  for (const Step& step : steps) {
    if (step.version == 0) {
      fs::remove(db.Folder() / step.file);
    } else {
      Write(db.Folder() / step.file, Cvd(step.version));
    }
    const ReleasePlan plan = db.Next();
    EXPECT_EQ(plan.delivery, step.delivery) << step.what << ": " << plan.what;
    // Compared exactly, 0 included. The cast to 64 bits makes a rollback come out as -1 or -2
    // instead of wrapping round in unsigned arithmetic.
    EXPECT_EQ(static_cast<int64_t>(plan.release.number) - number, step.change) << step.what;
    EXPECT_EQ(plan.versions.size(), step.events) << step.what;
    // The last version delivered must be the release itself, whether the plan steps through
    // several numbers or jumps. The guard is needed because back() on an empty vector is
    // undefined.
    if (!plan.versions.empty()) {
      EXPECT_EQ(plan.versions.back(), plan.release.number) << step.what;
    }
    // A rise of more than kMaxReleaseEvents is expected as one version with a purge before it. The
    // rise by 4 is stepped one number at a time, and the rise by 40 arrives as a single event.
    EXPECT_EQ(plan.purgeFirst, step.events == 1 && step.change > static_cast<int64_t>(rtshost::kMaxReleaseEvents))
        << step.what;
    number = plan.release.number;
  }
}

TEST(SignatureRelease, AVersionDownIsARollbackEvenWhenAnotherRisesMore) {
  rtstest::TempFolder temp;
  ReleaseSequence db(temp / "db");
  Write(db.Folder() / "main.cvd", Cvd(62));
  Write(db.Folder() / "daily.cld", Cvd(27000));
  Write(db.Folder() / "local.ndb", kNdb);
  const uint32_t before = db.Next().release.number;
  // main gains 8 and daily loses 1, so the plain sum of versions rises by 7. The release must fall
  // all the same, which means that it cannot simply follow the sum.
  Write(db.Folder() / "main.cvd", Cvd(70));
  Write(db.Folder() / "daily.cld", Cvd(26999));
  const ReleasePlan mixed = db.Next();
  EXPECT_EQ(mixed.delivery, ReleaseDelivery::kRollback) << mixed.what;
  EXPECT_LT(mixed.release.number, before) << "the plug-in purges only for a lower number";
  // From there, daily's releases count one by one again.
  Write(db.Folder() / "daily.cld", Cvd(27000));
  const ReleasePlan next = db.Next();
  EXPECT_EQ(next.delivery, ReleaseDelivery::kUpdate);
  // The next rise counts from the lowered number, not from the one before the rollback: daily
  // going up by one gives exactly one release more.
  EXPECT_EQ(next.release.number, mixed.release.number + 1);
  // And a plain file changing beside the databases is one more release.
  Write(db.Folder() / "local.ndb", std::string(kNdb) + kNdb);
  EXPECT_EQ(db.Next().release.number, next.release.number + 1);
}

TEST(SignatureRelease, TheHeaderIsReadAsLibclamavReadsItAndTheBuiltDatabaseUnpacks) {
  rtstest::TempFolder temp;
  fs::create_directories(temp / "db");
  Write(temp / "db" / "daily.cvd", Cvd(27123));
  const DatabaseContent content = Read(temp / "db");
  ASSERT_EQ(content.versioned.size(), 1u);
  struct Freed {
    // Ties cl_cvdfree to the pointer, so libclamav's header is released even when an ASSERT below
    // leaves the test early.
    void operator()(cl_cvd* cvd) const { cl_cvdfree(cvd); }
  };
  const std::unique_ptr<cl_cvd, Freed> reference(cl_cvdhead((temp / "db" / "daily.cvd").c_str()));
  ASSERT_TRUE(reference);
  EXPECT_EQ(content.versioned[0].version, reference->version);
  EXPECT_EQ(content.versioned[0].signatures, reference->sigs);
  // The body is a real tar.gz: libclamav unpacks it (unsigned, so without verifying).
  fs::create_directories(temp / "unpacked");
  // The last argument tells libclamav not to verify the signature. The header has only the word
  // "unsigned" in that field, so verification could not succeed.
  ASSERT_EQ(cl_cvdunpack((temp / "db" / "daily.cvd").c_str(), (temp / "unpacked").c_str(), true), CL_SUCCESS);
  std::ifstream unpacked(temp / "unpacked" / "test.ndb");
  std::string line;
  std::getline(unpacked, line);
  // getline drops the line end, so it is put back before comparing with kNdb.
  EXPECT_EQ(line + "\n", kNdb);
}

TEST(SignatureRelease, DamagedHeadersAreRefusedWithWhatIsWrong) {
  struct Case {
    const char* what;
    std::string header;
    const char* says;
  };
  // A well-formed header from which the first two cases are cut. It is parsed unchanged at the end
  // of the test, which shows that those refusals come from the damage and not from the base text.
  std::string padded = "ClamAV-VDB:04 Jan 2027:27000:1:90:md5:dsig:builder:1";
  padded.resize(512, ' ');
  // Each case breaks one thing and names the words its error must contain. 4294967296 is 2^32, the
  // first value that does not fit the 32-bit version. The NUL case passes its length, 39, because
  // a std::string made from the bare literal would end at the NUL and lose the fields after it.
  const Case cases[] = {
      {"short", padded.substr(0, 300), "shorter than the 512-byte header"},
      {"no magic", "ClamAV-VDX" + padded.substr(10), "does not begin with"},
      {"letters for the version", "ClamAV-VDB:04 Jan 2027:abc:1:90:m:d:b:1", "\"abc\" is not a version"},
      {"a version with a tail", "ClamAV-VDB:04 Jan 2027:12x:1:90:m:d:b:1", "\"12x\" is not a version"},
      {"version zero", "ClamAV-VDB:04 Jan 2027:0:1:90:m:d:b:1", "\"0\" is not a version"},
      {"a negative version", "ClamAV-VDB:04 Jan 2027:-5:1:90:m:d:b:1", "\"-5\" is not a version"},
      {"beyond 32 bits", "ClamAV-VDB:04 Jan 2027:4294967296:1:90:m:d:b:1", "is not a version"},
      {"fields missing", "ClamAV-VDB:04 Jan 2027:27000:1", "libclamav does not read it"},
      {"a NUL cuts it short", std::string("ClamAV-VDB:04 Jan 2027:27\0:1:90:m:d:b:1", 39), "is not a version"},
  };
  for (const Case& c : cases) {
    std::string header = c.header;
    // Pads each header except the short one to 512 bytes, so that the length check cannot be what
    // refuses it. Wrapping "short" in std::string compares the text; two char pointers would
    // compare addresses.
    if (c.what != std::string("short")) header.resize(512, ' ');
    uint32_t version = 0;
    uint32_t signatures = 0;
    std::string error;
    EXPECT_FALSE(rtshost::ParseDatabaseHeader(header.data(), header.size(), &version, &signatures, &error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
  uint32_t version = 0;
  uint32_t signatures = 0;
  std::string error;
  EXPECT_TRUE(rtshost::ParseDatabaseHeader(padded.data(), padded.size(), &version, &signatures, &error)) << error;
  EXPECT_EQ(version, 27000u);
}

TEST(SignatureRelease, BadEntriesInTheFolderAreErrorsNamingThemAndNeverHang) {
  rtstest::TempFolder temp;
  // Makes a separate folder for each case with one valid signature file in it, so an error has to
  // come from the entry added next and not from an empty folder.
  const auto fresh = [&](const std::string& name) {
    fs::path folder = temp / name;
    fs::create_directories(folder);
    Write(folder / "good.ndb", kNdb);
    return folder;
  };
  {
    const fs::path folder = fresh("damaged");
    Write(folder / "daily.cld", Cvd(0, "27x00"));
    const std::string error = ReadError(folder);
    EXPECT_NE(error.find("daily.cld has a damaged header"), std::string::npos) << error;
  }
  {
    const fs::path folder = fresh("fifo");
    // Nothing opens the other end of this pipe, so an ordinary blocking open for reading would
    // wait forever. The reader has to find out what the entry is without waiting on it.
    ASSERT_EQ(mkfifo((folder / "pipe.ndb").c_str(), 0600), 0);
    const std::string error = ReadError(folder);
    EXPECT_NE(error.find("pipe.ndb is not a regular file"), std::string::npos) << error;
  }
  {
    const fs::path folder = fresh("link");
    // The link points to a valid file in the same folder, so it is refused for being a link and
    // not for what it leads to.
    fs::create_symlink(folder / "good.ndb", folder / "linked.hdb");
    const std::string error = ReadError(folder);
    EXPECT_NE(error.find("linked.hdb is not a regular file"), std::string::npos) << error;
  }
  {
    const fs::path folder = fresh("subfolder");
    fs::create_directory(folder / "nested.ndb");
    const std::string error = ReadError(folder);
    EXPECT_NE(error.find("nested.ndb is not a regular file"), std::string::npos) << error;
  }
  {
    const fs::path folder = fresh("huge");
    // The loop runs to the limit inclusive: with 10000 as the limit it makes n0 to n10000, and
    // good.ndb brings the folder to 10002 entries. The names have no signature extension, so
    // entries count towards the limit even when they would not be loaded.
    for (size_t i = 0; i <= rtshost::kMaxDatabaseEntries; ++i) Write(folder / ("n" + std::to_string(i)), "");
    const std::string error = ReadError(folder);
    EXPECT_NE(error.find("holds more than 10000 entries"), std::string::npos) << error;
  }
  {
    // Sparse: refused by its size before a byte of it is read.
    const fs::path folder = fresh("large");
    Write(folder / "big.hdb", "");
    // Extends the empty file to one byte past the limit without writing data, so the case needs
    // neither the disk space nor the time of a real 2 GiB file.
    fs::resize_file(folder / "big.hdb", rtshost::kMaxPlainSignatureBytes + 1);
    const std::string error = ReadError(folder);
    EXPECT_NE(error.find("pass 2048 MiB at"), std::string::npos) << error;
    EXPECT_NE(error.find("big.hdb"), std::string::npos) << error;
  }
  {
    const fs::path folder = fresh("unlisted");
    // The injected fault stays set until cleared, so it is cleared straight after the read, before
    // the check, and cannot reach later tests.
    platform::fault::FailListing(U16(folder));
    const std::string error = ReadError(folder);
    platform::fault::ClearListingFaults();
    EXPECT_NE(error.find("cannot list the database folder"), std::string::npos) << error;
  }
  {
    const fs::path folder = fresh("empty");
    // Reading this folder succeeds, since notes.txt is merely ignored; the refusal comes from
    // PlanRelease when it is given content without any signature file.
    fs::remove(folder / "good.ndb");
    Write(folder / "notes.txt", "not a signature file");
    ReleasePlan plan;
    std::string error;
    EXPECT_FALSE(rtshost::PlanRelease(std::nullopt, std::nullopt, Read(folder), &plan, &error));
    EXPECT_NE(error.find("holds no signature file"), std::string::npos) << error;
  }
}

TEST(SignatureRelease, AnUnreadableFileIsAnErrorNamingIt) {
  rtstest::TempFolder temp;
  fs::create_directories(temp / "db");
  Write(temp / "db" / "secret.ndb", kNdb);
  fs::permissions(temp / "db" / "secret.ndb", fs::perms::none);
  // Tries the open itself instead of checking the user id, because what matters is whether the
  // permission bits stop this process. The permissions are restored on both paths.
  if (std::ifstream(temp / "db" / "secret.ndb").is_open()) {
    fs::permissions(temp / "db" / "secret.ndb", fs::perms::owner_all);
    GTEST_SKIP() << "this user reads files without read permission (root): no unreadable file to make";
  }
  const std::string error = ReadError(temp / "db");
  fs::permissions(temp / "db" / "secret.ndb", fs::perms::owner_all);
  EXPECT_NE(error.find("cannot read the signature file"), std::string::npos) << error;
  EXPECT_NE(error.find("secret.ndb"), std::string::npos) << error;
}

TEST(SignatureRelease, TheStateFileRoundTripsForTheOwnerOnlyAndADamagedOneMeansPurge) {
  rtstest::TempFolder temp;
  fs::create_directories(temp / "db");
  Write(temp / "db" / "daily.cld", Cvd(27000));
  Write(temp / "db" / "local.ndb", kNdb);
  const ReleasePlan first = Plan(std::nullopt, Read(temp / "db"));
  const fs::path state = temp / "release.dat";
  std::string error;
  ASSERT_TRUE(rtshost::SaveReleaseState(U16(state), first.release, &error)) << error;
  EXPECT_EQ(fs::file_size(state), rtshost::kReleaseStateBytes);
  // Masking with perms::all keeps the nine read, write and execute bits, so the comparison is with
  // mode 0600 exactly.
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  std::string problem;
  const std::optional<SignatureRelease> loaded = rtshost::LoadReleaseState(U16(state), &problem);
  ASSERT_TRUE(loaded) << problem;
  EXPECT_EQ(loaded->number, first.release.number);
  // The offset has to survive as well as the number: later plans start from the loaded release,
  // and the check below plans from it to show that a restart changes nothing.
  EXPECT_EQ(loaded->offset, first.release.offset);
  EXPECT_EQ(loaded->content.plainDigest, first.release.content.plainDigest);
  EXPECT_EQ(Plan(loaded, Read(temp / "db")).delivery, ReleaseDelivery::kNothing) << "the same release after a restart";

  std::ifstream in(state, std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Damage {
    const char* what;
    std::string content;
    const char* says;
  };
  std::string flipped = good;
  // Flips one bit, so the length and the leading magic stay valid and the file can be refused only
  // by a check over its content.
  flipped[12] ^= 0x01;  // the release number
  std::string magic = good;
  magic[0] = 'X';
  const Damage damages[] = {
      {"a flipped bit", flipped, "damaged"},
      {"cut short", good.substr(0, 500), "not a release state"},
      {"longer", good + "x", "not a release state"},
      {"another file", magic, "not a release state of this version"},
  };
  for (const Damage& damage : damages) {
    Write(state, damage.content);
    EXPECT_FALSE(rtshost::LoadReleaseState(U16(state), &problem)) << damage.what;
    EXPECT_NE(problem.find(damage.says), std::string::npos) << damage.what << ": " << problem;
  }
  fs::remove(state);
  // The link leads to a readable file, so following it would find something to open. The refusal
  // must also give a problem, which sets it apart from the missing file below.
  fs::create_symlink(temp / "db" / "local.ndb", state);
  EXPECT_FALSE(rtshost::LoadReleaseState(U16(state), &problem)) << "a link at the state file is not followed";
  EXPECT_FALSE(problem.empty());
  fs::remove(state);
  // problem still holds the text from the link case, so this also checks that LoadReleaseState
  // clears it when there is no state file.
  EXPECT_FALSE(rtshost::LoadReleaseState(U16(state), &problem));
  EXPECT_TRUE(problem.empty()) << "none yet is no problem: " << problem;
}

TEST(SignatureRelease, BeginAndFinishSetThePatternFolderAndPurgeWhenTheyDisagree) {
  rtstest::TempFolder temp;
  fs::create_directories(temp / "db");
  fs::create_directories(temp / "patterns");
  Write(temp / "db" / "daily.cld", Cvd(27000));
  const std::u16string state = U16(temp / "release.dat");
  rtshost::PatternFolder patterns(U16(temp / "patterns"));
  std::string error;
  ASSERT_TRUE(patterns.Prepare(&error)) << error;  // the stand-in's zdr$sig.1000

  // Moves the pattern folder through the planned versions first and saves the state last. A stop
  // in between then leaves the two disagreeing, which the next BeginRelease can notice. An ASSERT
  // here leaves only the lambda, not the test.
  const auto deliver = [&](const ReleasePlan& plan) {
    for (uint32_t version : plan.versions) ASSERT_TRUE(rtshost::SetPatternVersion(patterns, version, &error)) << error;
    ASSERT_TRUE(rtshost::FinishRelease(state, plan, &error)) << error;
  };
  const auto current = [&]() {
    std::u16string name;
    uint32_t version = 0;
    EXPECT_TRUE(patterns.Current(&name, &version));
    EXPECT_EQ(name, u"zdr$sig." + fs::path(std::to_string(version)).u16string()) << "one pattern file, of its kind";
    return version;
  };

  ReleasePlan plan;
  ASSERT_TRUE(rtshost::BeginRelease(U16(temp / "db"), state, patterns, &plan, &error)) << error;
  EXPECT_EQ(plan.delivery, ReleaseDelivery::kPurge) << "the first start knows nothing before";
  deliver(plan);
  EXPECT_EQ(current(), 27000u);
  // The file that Prepare made has been replaced rather than joined by a second one: the folder
  // still holds a single entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp / "patterns"), fs::directory_iterator()), 1);

  Write(temp / "db" / "daily.cld", Cvd(27002));
  ASSERT_TRUE(rtshost::BeginRelease(U16(temp / "db"), state, patterns, &plan, &error)) << error;
  EXPECT_EQ(plan.delivery, ReleaseDelivery::kUpdate);
  EXPECT_EQ(plan.versions, (std::vector<uint32_t>{27001, 27002}));
  // Stopped after the pattern folder moved, before the state was kept: the next start
  // cannot tell what the plug-in was told, and purges.
  ASSERT_TRUE(rtshost::SetPatternVersion(patterns, plan.versions[0], &error)) << error;
  ASSERT_TRUE(rtshost::BeginRelease(U16(temp / "db"), state, patterns, &plan, &error)) << error;
  EXPECT_EQ(plan.delivery, ReleaseDelivery::kPurge) << plan.what;
  EXPECT_TRUE(plan.purgeFirst);
  deliver(plan);
  // The interrupted release is completed under its own number. The purge does not use up another
  // one.
  EXPECT_EQ(current(), 27002u);

  ASSERT_TRUE(rtshost::BeginRelease(U16(temp / "db"), state, patterns, &plan, &error)) << error;
  EXPECT_EQ(plan.delivery, ReleaseDelivery::kNothing) << plan.what;

  // The pattern folder is still right at 27002, but without a readable state there is nothing to
  // compare the database with, so the plan is a purge. Its text passes on the reason the state was
  // refused.
  Write(state, "damaged");
  ASSERT_TRUE(rtshost::BeginRelease(U16(temp / "db"), state, patterns, &plan, &error)) << error;
  EXPECT_EQ(plan.delivery, ReleaseDelivery::kPurge);
  EXPECT_NE(plan.what.find("not a release state"), std::string::npos) << plan.what;
}

}  // namespace
