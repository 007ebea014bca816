/*
 * Reduces a libclamav database folder to the facts that tell one signature release from another.
 * ReadDatabaseContent lists the folder, sorts the names that carry a signature extension, and
 * takes two paths from there: a plain file is streamed into one SHA-256 shared by the plain files,
 * while a versioned one gives up just the version and signature count of its header. The first
 * fault ends the reading with a message in *error, so the content may be used only after a true
 * return. DigestOfJudgementBasis folds such content and an engine text into a single digest.
 */
#include "rtscache_host/signature_database.h"

#include <clamav.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/file_walk.h"
#include "platform/text.h"

namespace rtshost {

namespace {

// The extensions libclamav 1.4 loads from a folder (each checked by loading a file of
// that name from a folder of its own), compared without regard to case. ".info" is
// listed although a folder's copy is not loaded: a superset only costs a release.
constexpr const char* kVersionedExtensions[] = {"cvd", "cld", "cud"};
constexpr const char* kPlainExtensions[] = {"db",  "hdb", "hdu", "hsb",  "hsu",  "fp",  "sfp",  "mdb",  "mdu",
                                            "msb", "msu", "imp", "ndb",  "ndu",  "ldb", "ldu",  "sdb",  "zmd",
                                            "rmd", "idb", "cdb", "cfg",  "cat",  "crb", "cbc",  "ftm",  "pdb",
                                            "gdb", "wdb", "yar", "yara", "pwdb", "ign", "ign2", "info", "ioc"};
constexpr char kHeaderMagic[] = "ClamAV-VDB:";
constexpr size_t kReadChunk = 1 << 20;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Takes what follows the last dot: "Main.CVD" gives "cvd". Both ".cvd" and "daily." give the empty
// string, which KindOfDatabaseFile answers with kNone.
std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : Lower(name.substr(dot + 1));
}

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

std::string Reason(const platform::Status& failure) { return Utf8(failure.Reason()); }

// A SHA-256 context of libclamav's, freed when done.
class Sha256 {
 public:
  Sha256() : m_context(cl_hash_init("sha256")) {}
  ~Sha256() {
    if (m_context != nullptr) cl_hash_destroy(m_context);
  }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  bool Valid() const { return m_context != nullptr; }
  void Update(const void* data, size_t size) {
    if (size != 0) cl_update_hash(m_context, data, size);
  }
  void UpdateNumber(uint64_t value) {
    uint8_t bytes[8];
    // The low byte goes first on every machine, so 258 is fed as 2, 1 and six zeros and the digest
    // does not depend on the host's byte order.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    Update(bytes, sizeof(bytes));
  }
  // cl_finish_hash frees the context.
  void Finish(std::array<uint8_t, kDatabaseDigestBytes>* digest) {
    cl_finish_hash(m_context, digest->data());
    // Cleared so that the destructor does not free it a second time; from here on Valid is false
    // and no Update may follow.
    m_context = nullptr;
  }

 private:
  void* m_context;
};

struct Entry {
  std::string name;  // the name's bytes
  std::u16string path;
  DatabaseFileKind kind = DatabaseFileKind::kNone;
};

// Opens the entry as a regular file without following a link or waiting (a FIFO is
// refused at once) and describes the opened file.
bool OpenEntry(const Entry& entry, platform::ScanFile* file, platform::FileInfo* info, std::string* error) {
  const platform::Status opened = file->Open(entry.path);
  if (!opened.IsOk()) {
    *error = "cannot read the signature file " + Utf8(entry.path) + ": " + Reason(opened);
    return false;
  }
  platform::FileToken token;
  const platform::Status described = file->Describe(info, &token);
  if (!described.IsOk()) {
    *error = "cannot examine the signature file " + Utf8(entry.path) + ": " + Reason(described);
    return false;
  }
  return true;
}

bool ReadHeader(const Entry& entry, VersionedDatabase* database, std::string* error) {
  platform::ScanFile file;
  platform::FileInfo info;
  if (!OpenEntry(entry, &file, &info, error)) return false;
  char header[kDatabaseHeaderBytes + 1] = {};
  size_t read = 0;
  const platform::Status got = file.Read(header, kDatabaseHeaderBytes, &read);
  if (!got.IsOk()) {
    *error = "cannot read the header of " + Utf8(entry.path) + ": " + Reason(got);
    return false;
  }
  std::string problem;
  if (!ParseDatabaseHeader(header, read, &database->version, &database->signatures, &problem)) {
    *error = "the database " + Utf8(entry.path) + " has a damaged header: " + problem;
    return false;
  }
  // KindOfDatabaseFile has already required a dot past the first character, so rfind finds one.
  // "daily.cld" and "daily.cvd" both give "daily", which is how the two are matched up later.
  database->name = entry.name.substr(0, entry.name.rfind('.'));
  database->file = Utf8(entry.path);
  // The release state stores a name in a fixed field of 48 bytes with its NUL, so a longer one is
  // refused here, before a release is planned on it.
  if (database->name.size() > kMaxDatabaseNameBytes) {
    *error = "the database name of " + Utf8(entry.path) + " is longer than " + std::to_string(kMaxDatabaseNameBytes) +
             " bytes";
    return false;
  }
  return true;
}

// Feeds the file's name, size and bytes into the digest.
bool DigestPlain(const Entry& entry, Sha256* digest, std::vector<uint8_t>* buffer, uint64_t* total,
                 std::string* error) {
  platform::ScanFile file;
  platform::FileInfo info;
  if (!OpenEntry(entry, &file, &info, error)) return false;
  // Subtracting from the limit cannot wrap, since *total grows only after this check has passed
  // and so stays within it; adding a huge size to *total could.
  if (info.size > kMaxPlainSignatureBytes - *total) {
    *error = "the signature files of the database folder pass " + std::to_string(kMaxPlainSignatureBytes >> 20) +
             " MiB at " + Utf8(entry.path);
    return false;
  }
  // Lengths go in ahead of the name and the bytes, so that bytes moved from one to the other, or
  // from one file to the next, are not the same input to the digest.
  digest->UpdateNumber(entry.name.size());
  digest->Update(entry.name.data(), entry.name.size());
  digest->UpdateNumber(info.size);
  uint64_t seen = 0;
  for (;;) {
    size_t read = 0;
    const platform::Status got = file.Read(buffer->data(), buffer->size(), &read);
    if (!got.IsOk()) {
      *error = "cannot read the signature file " + Utf8(entry.path) + ": " + Reason(got);
      return false;
    }
    seen += read;
    if (seen > info.size) break;
    digest->Update(buffer->data(), read);
    // A read that does not fill the buffer is taken as the end. A file of exactly 1 MiB fills it
    // once and ends on a second read of 0 bytes.
    if (read < buffer->size()) break;
  }
  if (seen != info.size) {
    *error = "the signature file " + Utf8(entry.path) + " changed while it was read (" + std::to_string(seen) +
             " bytes, not " + std::to_string(info.size) + ")";
    return false;
  }
  *total += info.size;
  return true;
}

}  // namespace

DatabaseFileKind KindOfDatabaseFile(const std::string& name) {
  const std::string extension = Extension(name);
  if (extension.empty()) return DatabaseFileKind::kNone;
  for (const char* versioned : kVersionedExtensions) {
    if (extension == versioned) return DatabaseFileKind::kVersioned;
  }
  for (const char* plain : kPlainExtensions) {
    if (extension == plain) return DatabaseFileKind::kPlain;
  }
  return DatabaseFileKind::kNone;
}

// The file a version came from is not hashed, so daily.cvd and daily.cld with the same version and
// count give the same digest. The versioned list is hashed as it stands and must be in name order,
// as ReadDatabaseContent leaves it.
std::optional<std::array<uint8_t, kDatabaseDigestBytes>> DigestOfJudgementBasis(const DatabaseContent& content,
                                                                                const std::string& engine) {
  Sha256 hash;
  if (!hash.Valid()) return std::nullopt;
  // Each part led by its length, so that no two bases run together into the same bytes.
  hash.UpdateNumber(engine.size());
  hash.Update(engine.data(), engine.size());
  hash.UpdateNumber(content.versioned.size());
  for (const VersionedDatabase& database : content.versioned) {
    hash.UpdateNumber(database.name.size());
    hash.Update(database.name.data(), database.name.size());
    hash.UpdateNumber(database.version);
    hash.UpdateNumber(database.signatures);
  }
  hash.UpdateNumber(content.plainFiles);
  hash.UpdateNumber(content.plainBytes);
  hash.Update(content.plainDigest.data(), content.plainDigest.size());
  std::array<uint8_t, kDatabaseDigestBytes> digest{};
  hash.Finish(&digest);
  return digest;
}

bool ParseDatabaseHeader(const char* header, size_t size, uint32_t* version, uint32_t* signatures, std::string* error) {
  if (size < kDatabaseHeaderBytes) {
    *error = "shorter than the " + std::to_string(kDatabaseHeaderBytes) + "-byte header (" + std::to_string(size) +
             " bytes)";
    return false;
  }
  std::string text(header, kDatabaseHeaderBytes);
  text.resize(std::strlen(text.c_str()));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.compare(0, sizeof(kHeaderMagic) - 1, kHeaderMagic) != 0) {
    *error = "it does not begin with \"ClamAV-VDB:\"";
    return false;
  }
  // The third field is the version: decimal digits only, 1 to 2^32-1.
  const size_t timeEnd = text.find(':', sizeof(kHeaderMagic) - 1);
  // For "ClamAV-VDB:TIME:27147:..." the search starts at 11, past the prefix's own colon; timeEnd
  // is 15 and versionEnd 21, so the field is the 5 characters from 16, "27147". A missing colon
  // leaves the field empty, which is refused below.
  const size_t versionEnd = timeEnd == std::string::npos ? std::string::npos : text.find(':', timeEnd + 1);
  const std::string field =
      versionEnd == std::string::npos ? std::string() : text.substr(timeEnd + 1, versionEnd - timeEnd - 1);
  uint64_t value = 0;
  // Ten digits reach at most 9999999999, so the 64-bit value cannot wrap; 4294967296 passes here
  // and is caught by the range check.
  bool digits = !field.empty() && field.size() <= 10;
  for (char c : field) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!digits || value == 0 || value > UINT32_MAX) {
    *error = "its version field \"" + field.substr(0, 16) + "\" is not a version";
    return false;
  }
  struct Freed {
    void operator()(cl_cvd* cvd) const { cl_cvdfree(cvd); }
  };
  const std::unique_ptr<cl_cvd, Freed> parsed(cl_cvdparse(text.c_str()));
  if (!parsed || parsed->version != value) {
    *error = "libclamav does not read it as a database header";
    return false;
  }
  *version = parsed->version;
  *signatures = parsed->sigs;
  return true;
}

bool ReadDatabaseContent(const std::u16string& folder, DatabaseContent* content, std::string* error) {
  *content = DatabaseContent();
  std::vector<platform::FolderEntry> listed;
  const platform::Status list = platform::ListFolder(folder, &listed);
  if (!list.IsOk()) {
    *error = "cannot list the database folder " + Utf8(folder) + ": " + Reason(list);
    return false;
  }
  if (listed.size() > kMaxDatabaseEntries) {
    *error =
        "the database folder " + Utf8(folder) + " holds more than " + std::to_string(kMaxDatabaseEntries) + " entries";
    return false;
  }
  std::vector<Entry> entries;
  for (const platform::FolderEntry& item : listed) {
    Entry entry;
    // The sorting, the digest and the saved release all work on the name's bytes, so a name
    // without an exact byte form fails the whole folder, even if its extension would have been
    // passed over.
    if (!platform::Utf16ToBytesLossless(item.name.data(), item.name.size(), &entry.name)) {
      *error = "a name in the database folder " + Utf8(folder) + " cannot be read back";
      return false;
    }
    entry.kind = KindOfDatabaseFile(entry.name);
    if (entry.kind == DatabaseFileKind::kNone) continue;  // not loaded by libclamav
    entry.path = folder + platform::PathSeparator() + item.name;
    // Checked after the extension, so a subfolder or link under some other name is passed over
    // instead of failing the folder.
    if (item.kind != platform::EntryKind::kFile) {
      *error = "the signature file " + Utf8(entry.path) + " is not a regular file (a link, folder, FIFO or device)";
      return false;
    }
    entries.push_back(std::move(entry));
  }
  // The plain digest depends on the order of the files; this byte order makes it the same however
  // the folder was listed.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

  Sha256 digest;
  if (!digest.Valid()) {
    *error = "libclamav gives no SHA-256 digest";
    return false;
  }
  std::vector<uint8_t> buffer(kReadChunk);
  for (const Entry& entry : entries) {
    if (entry.kind == DatabaseFileKind::kPlain) {
      if (!DigestPlain(entry, &digest, &buffer, &content->plainBytes, error)) return false;
      ++content->plainFiles;
      continue;
    }
    VersionedDatabase database;
    if (!ReadHeader(entry, &database, error)) return false;
    auto same = std::find_if(content->versioned.begin(), content->versioned.end(),
                             [&](const VersionedDatabase& known) { return known.name == database.name; });
    if (same != content->versioned.end()) {
      // With daily.cld at 27150 and daily.cvd at 27148 the .cld comes first and stays; with the
      // numbers swapped the .cvd replaces it. On equal versions the first in name order is kept.
      if (database.version > same->version) *same = database;
      continue;
    }
    if (content->versioned.size() == kMaxVersionedDatabases) {
      *error = "the database folder " + Utf8(folder) + " holds more than " + std::to_string(kMaxVersionedDatabases) +
               " versioned databases";
      return false;
    }
    content->versioned.push_back(database);
  }
  // With no plain file this is the SHA-256 of no bytes, not the zeros of a fresh DatabaseContent;
  // two folders without plain files therefore agree.
  digest.Finish(&content->plainDigest);
  // Sorting again is needed because dropping the extension can change the order: "main-x.cvd"
  // comes before "main.cvd" ('-' is below '.'), yet "main" comes before "main-x".
  std::sort(content->versioned.begin(), content->versioned.end(),
            [](const VersionedDatabase& a, const VersionedDatabase& b) { return a.name < b.name; });
  return true;
}

}  // namespace rtshost
