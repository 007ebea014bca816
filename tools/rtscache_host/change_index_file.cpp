// The change index's file: a header, the entries, and a digest of everything before it,
// so that a torn or damaged file is refused whole (every file is new then) instead of
// being half believed.
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/content_hash.h"

namespace rtshost {

namespace {

constexpr char kMagic[8] = {'R', 'T', 'S', 'C', 'H', 'I', 'X', '\0'};
// Version 2 added entries of files not wholly judged; a version 1 index (clean entries
// only) is read as it is.
constexpr uint32_t kVersion = 2;
constexpr uint32_t kFirstVersion = 1;

enum EntryKind : uint8_t {
  kCleanEntry = 0,
  kNotJudgedEntry = 1,  // followed by its stamp and the limit's name (a length byte, then the bytes)
};
constexpr size_t kWriteChunk = 1 << 20;

// Both structs are copied to and from the file as raw bytes, so field order, sizes and the
// machine's byte order are part of the format. The assertions stop the build when the layout
// moves; a deliberate change needs a new kVersion, which makes Load refuse older files.
struct IndexHeader {
  char magic[8];
  uint32_t version;
  uint32_t headerBytes;
  uint64_t entryCount;
};
static_assert(sizeof(IndexHeader) == 24, "index header layout");
static_assert(offsetof(IndexHeader, version) == 8, "index header layout");
static_assert(offsetof(IndexHeader, entryCount) == 16, "index header layout");

// Followed by pathUnits UTF-16 units and crcCount CRC entries.
struct IndexEntry {
  platform::FileToken token;
  uint32_t pathHash;
  uint16_t pathUnits;
  uint8_t crcCount;
  uint8_t kind;  // EntryKind
};
// The 56 bytes are 48 of token, 4 of hash, 2 of path length, 1 of CRC count and 1 reserved, which
// leaves no padding.
static_assert(sizeof(IndexEntry) == 56, "index entry layout");
static_assert(offsetof(IndexEntry, token) == 0, "index entry layout");
static_assert(offsetof(IndexEntry, pathHash) == 48, "index entry layout");
static_assert(offsetof(IndexEntry, pathUnits) == 52, "index entry layout");
static_assert(offsetof(IndexEntry, crcCount) == 54, "index entry layout");

// For messages: a name (or any text) shown visibly, so it forges no line (platform/text.h).
std::string Utf8(const std::u16string& text) { return platform::ShownNameUtf8(text); }

std::string Reason(const platform::Status& failure) { return Utf8(failure.Reason()); }

// Buffers the writes and hashes everything written.
class IndexWriter {
 public:
  explicit IndexWriter(platform::FileWriter& file) : m_file(file) { m_buffer.reserve(kWriteChunk); }

  void Put(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_hash.Update(bytes, size);
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    // The buffer goes out once it holds at least 1 MiB, so a write can be larger than that by part
    // of the last piece.
    if (m_buffer.size() >= kWriteChunk) Flush();
  }
  // The first failed write's status, or ok.
  platform::Status Finish() {
    uint8_t digest[kDigestBytes];
    m_hash.Final(digest);
    // The digest is appended directly instead of through Put, because it covers only the bytes
    // before it.
    m_buffer.insert(m_buffer.end(), digest, digest + kDigestBytes);
    Flush();
    return m_written;
  }

 private:
  void Flush() {
    // After a failed write nothing more is written and the first status is kept. The buffer is
    // still cleared, so it doesn't grow while the caller goes on putting entries.
    if (m_written.IsOk() && !m_buffer.empty()) m_written = m_file.Write(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
  }

  platform::FileWriter& m_file;
  ContentHash m_hash;
  std::vector<uint8_t> m_buffer;
  platform::Status m_written;
};

}  // namespace

bool ChangeIndex::Save(const std::u16string& file, std::string* error) const {
  // Written under a name of the writer's own and renamed over the old index by Finish.
  platform::FileWriter writer;
  const platform::Status opened = writer.Open(file, platform::FileWriteOptions());
  if (!opened.IsOk()) {
    *error = "cannot create a new " + Utf8(file) + ": " + Reason(opened);
    return false;
  }
  // Each shard is copied out under its lock and written with none held: a running host
  // records and forgets files while it saves, and the header must count exactly the
  // entries that follow (a count taken before the walk would not).
  std::vector<std::vector<uint8_t>> copies(kShards);
  uint64_t count = 0;
  for (size_t i = 0; i < kShards; ++i) {
    const Shard& shard = (*m_shards)[i];
    std::vector<uint8_t>& copy = copies[i];
    const auto put = [&copy](const void* data, size_t size) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      copy.insert(copy.end(), bytes, bytes + size);
    };
    platform::MutexLock hold(shard.lock);
    for (const auto& [path, entry] : shard.entries) {
      IndexEntry record{};
      record.token = entry.token;
      record.pathHash = entry.pathHash;
      record.pathUnits = static_cast<uint16_t>(path.size());
      record.crcCount = static_cast<uint8_t>(entry.crcCount);
      record.kind = entry.notJudged ? kNotJudgedEntry : kCleanEntry;
      put(&record, sizeof(record));
      put(path.data(), path.size() * sizeof(char16_t));
      if (entry.crcCount != 0) put(entry.crc.get(), entry.crcCount * size_t{RTS_CRC_KEY_BYTES});
      if (entry.notJudged) {
        put(entry.notJudged->stamp.data(), entry.notJudged->stamp.size());
        const auto nameBytes = static_cast<uint8_t>(entry.notJudged->limit.size());
        put(&nameBytes, 1);
        put(entry.notJudged->limit.data(), nameBytes);
      }
      ++count;
    }
  }
  IndexWriter out(writer);
  IndexHeader header{};
  std::memcpy(header.magic, kMagic, sizeof(kMagic));
  header.version = kVersion;
  header.headerBytes = sizeof(IndexHeader);
  header.entryCount = count;
  out.Put(&header, sizeof(header));
  for (std::vector<uint8_t>& copy : copies) {
    if (!copy.empty()) out.Put(copy.data(), copy.size());  // an empty shard has no buffer
    std::vector<uint8_t>().swap(copy);
  }
  platform::Status written = out.Finish();
  if (written.IsOk()) written = writer.Finish();
  if (!written.IsOk()) {
    *error = "cannot write " + Utf8(file) + ": " + Reason(written);
    return false;
  }
  return true;
}

void ChangeIndex::Load(const std::u16string& file, std::string* problem) {
  problem->clear();
  for (Shard& shard : *m_shards) {
    platform::MutexLock hold(shard.lock);
    shard.entries.clear();
  }
  platform::FileBytes bytes;
  const platform::Status read = platform::ReadWholeFile(file, &bytes);
  if (!read.IsOk()) {
    if (read.Code() == platform::StatusCode::kNotFound) return;  // none yet
    *problem = "cannot read " + Utf8(file) + ": " + Reason(read);
    return;
  }
  const uint8_t* data = bytes.data.get();
  const size_t size = bytes.size;
  IndexHeader header{};
  if (size < sizeof(header) + kDigestBytes) {
    *problem = Utf8(file) + " is shorter than an empty index";
    return;
  }
  std::memcpy(&header, data, sizeof(header));
  if (std::memcmp(header.magic, kMagic, sizeof(kMagic)) != 0 || header.version < kFirstVersion ||
      header.version > kVersion || header.headerBytes != sizeof(header)) {
    *problem = Utf8(file) + " is not a change index of this version";
    return;
  }
  const size_t body = size - kDigestBytes;
  ContentHash hash;
  hash.Update(data, body);
  uint8_t digest[kDigestBytes];
  hash.Final(digest);
  if (std::memcmp(digest, data + body, kDigestBytes) != 0) {
    *problem = Utf8(file) + " is damaged (its digest does not match)";
    return;
  }
  size_t at = sizeof(header);
  uint64_t count = 0;
  std::vector<std::pair<std::u16string, Entry>> loaded;
  while (at < body) {
    IndexEntry record{};
    if (body - at < sizeof(record)) break;
    std::memcpy(&record, data + at, sizeof(record));
    at += sizeof(record);
    const size_t pathBytes = size_t{record.pathUnits} * sizeof(char16_t);
    const size_t crcBytes = size_t{record.crcCount} * RTS_CRC_KEY_BYTES;
    const bool notJudged = record.kind == kNotJudgedEntry && header.version >= 2;
    if (record.pathUnits == 0 || record.pathUnits >= RTS_MAX_PATH || record.crcCount > RTS_MAX_CRC_ENTRIES ||
        (record.kind != kCleanEntry && !notJudged) || (notJudged && record.crcCount != 0) ||
        body - at < pathBytes + crcBytes) {
      at = body + 1;  // damaged
      break;
    }
    std::u16string path(record.pathUnits, u'\0');
    std::memcpy(&path[0], data + at, pathBytes);
    at += pathBytes;
    Entry entry;
    entry.token = record.token;
    entry.pathHash = record.pathHash;
    entry.crcCount = record.crcCount;
    if (crcBytes != 0) {
      entry.crc = std::make_unique<uint8_t[]>(crcBytes);
      std::memcpy(entry.crc.get(), data + at, crcBytes);
    }
    at += crcBytes;
    if (notJudged) {
      entry.notJudged = std::make_unique<NotJudged>();
      const size_t stampBytes = entry.notJudged->stamp.size();
      if (body - at < stampBytes + 1 || data[at + stampBytes] > kMaxLimitNameBytes ||
          body - at - stampBytes - 1 < data[at + stampBytes]) {
        at = body + 1;  // damaged
        break;
      }
      std::memcpy(entry.notJudged->stamp.data(), data + at, stampBytes);
      at += stampBytes;
      const size_t nameBytes = data[at++];
      entry.notJudged->limit.assign(reinterpret_cast<const char*>(data + at), nameBytes);
      at += nameBytes;
    }
    loaded.emplace_back(std::move(path), std::move(entry));
    ++count;
  }
  if (at != body || count != header.entryCount) {
    *problem = Utf8(file) + " is damaged (its entries do not match its header)";
    return;
  }
  bytes.data.reset();
  for (auto& [path, entry] : loaded) Insert(std::move(path), std::move(entry));
}

}  // namespace rtshost
