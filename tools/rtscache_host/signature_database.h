// What a libclamav database folder holds, as far as its signature release goes: the
// version in the header of each .cvd, .cld and .cud file (cl_cvdparse, on a header read
// from the opened file) and one SHA-256 digest over every plain signature file (.ndb,
// .hdb, .ldb, .yar, .ign2 ...: every extension libclamav loads from a folder, matched
// without regard to case), names and bytes in name order, never times.
//
// Only what libclamav loads counts: other names (freshclam.dat, mirrors.dat, its
// temporary folders) are left out, so that freshclam's bookkeeping is not a release.
// An entry at a signature name must be a regular file opened without following a link:
// a link, a folder, a FIFO, a socket or a device there is an error naming it (libclamav
// would follow the link or block on the FIFO, and a change behind a link would not be
// seen here). Read the folder before the engine loads it: a file changed between the
// two then makes a release the next time, never a release that claims signatures the
// engine did not load.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rtshost {

constexpr size_t kDatabaseDigestBytes = 32;
// Bounds on what a folder may hold; beyond them the folder is refused, named.
constexpr size_t kMaxDatabaseEntries = 10000;
constexpr uint64_t kMaxPlainSignatureBytes = uint64_t{2} << 30;
constexpr size_t kMaxVersionedDatabases = 16;
constexpr size_t kMaxDatabaseNameBytes = 47;
// The header of a .cvd, .cld or .cud file.
constexpr size_t kDatabaseHeaderBytes = 512;

// One header-versioned database: main, daily, bytecode, ... When both name.cvd and
// name.cld are present, libclamav loads the one of higher version, which is the one kept.
struct VersionedDatabase {
  std::string name;  // the file name without its extension, as written
  uint32_t version = 0;
  uint32_t signatures = 0;
  std::string file;  // the file whose version is kept, for messages
};

struct DatabaseContent {
  std::vector<VersionedDatabase> versioned;  // in name order, names unique
  std::array<uint8_t, kDatabaseDigestBytes> plainDigest{};
  uint32_t plainFiles = 0;
  uint64_t plainBytes = 0;

  bool Empty() const { return versioned.empty() && plainFiles == 0; }
};

// The kind of a name in a database folder.
enum class DatabaseFileKind { kNone, kVersioned, kPlain };
DatabaseFileKind KindOfDatabaseFile(const std::string& name);

// Reads the folder (its UTF-16 form as platform/file_walk.h takes it). False with
// *error naming the folder or the file at fault: a folder that cannot be listed or that
// holds too much, a file that cannot be opened or read whole, a damaged header.
bool ReadDatabaseContent(const std::u16string& folder, DatabaseContent* content, std::string* error);

// A digest of what an engine's judgements rest on besides the file: the content (every
// versioned database's name and version, the plain files' digest) and a text naming the
// engine and its settings. Equal digests: a scan of the same file judges it the same.
// None when libclamav cannot hash.
std::optional<std::array<uint8_t, kDatabaseDigestBytes>> DigestOfJudgementBasis(const DatabaseContent& content,
                                                                                const std::string& engine);

// The version and signature count of a header, which must begin with "ClamAV-VDB:" and
// carry a decimal version of 1 or more (libclamav's parser reads "12x" as 12 and "abc"
// as 0: such a header is refused here). False with *error saying what is wrong.
bool ParseDatabaseHeader(const char* header, size_t size, uint32_t* version, uint32_t* signatures, std::string* error);

}  // namespace rtshost
