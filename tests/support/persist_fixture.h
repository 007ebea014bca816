// Shared pieces of the persistence tests: a record store of its own, snapshot images
// built byte by byte, and log capture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/pool/pool.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pluggable/history/historical_ver_manager.h"
#include "pluggable/store/hash_table.h"
#include "pluggable/store/record_chunk.h"
#include "pluggable/store/rts_cache_util.h"
#include "rtscache/rtscache.h"
#include "support/store/locked_read.h"
#include "support/store/store_fixture.h"
#include "support/temp_folder.h"
#include "tarnref/log.h"

namespace persisttest {

// A record as the store holds it, with its key's hash and recognisable field values.
inline _record_info_ MakeRecord(const std::u16string& key, uint32_t seed = 1) {
  _record_info_ record;
  // Zeroing first gives the name its terminator and sets padding and the unused tail of the buffer
  // to fixed bytes, which SameRecord and RecordBytes both take in. The key's length is not
  // checked: it must leave room for the terminator in szFileName.
  std::memset(&record, 0, sizeof(record));
  std::memcpy(record.szFileName, key.data(), key.size() * sizeof(char16_t));
  record.uiFileNameLength = static_cast<uint32_t>(key.size());
  // Hashed over the same byte count that Put hands to ht_insert; a test that changes the name
  // afterwards must hash again.
  record.uiPathHash = ht_hash(record.szFileName, RtsKeyBytes(record.uiFileNameLength));
  record.uiCreateTick = 1000 + seed;
  record.ulFileAttribute = 0x20 + seed;
  record.uiLastWriteTime = 2000 + seed;
  // The small fields wrap, so seeds can agree in them: 1 and 7 both give a rapid write count of 1
  // and an exception flag of 1, while the wider fields still differ.
  record.uiRapidWriteCount = seed % 3;
  record.bWriteException = static_cast<uint8_t>(seed % 2);
  record.ulFileIndexHigh = 3000 + seed;
  record.ulFileIndexLow = 4000 + seed;
  record.usRavageCount = static_cast<uint16_t>(seed);
  record.uiCountOfVirusScan = 5 + seed;
  record.uiLastScanPatternVer = 100 + seed;
  return record;
}

inline std::string RecordBytes(const _record_info_& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

// A snapshot image, field by field.
class Image {
 public:
  Image& U32(uint32_t value) {
    // Lowest byte first whatever the machine's order: 0x454501 becomes 01 45 45 00.
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return *this;
  }
  Image& U8(uint8_t value) {
    m_bytes.push_back(static_cast<char>(value));
    return *this;
  }
  Image& Header(uint32_t depth = 50, uint8_t thresholdMode = 0, uint32_t patternType = 0) {
    // 17 bytes without padding: three words, the one-byte mode, then the pattern type at offset
    // 13.
    return U32(0x454501).U32(3).U32(depth).U8(thresholdMode).U32(patternType);
  }
  Image& History(const std::vector<uint32_t>& versions) {
    // The count goes first, so an empty history is still four zero bytes and {7, 9} takes twelve.
    U32(static_cast<uint32_t>(versions.size()));
    for (uint32_t v : versions) U32(v);
    return *this;
  }
  Image& Section(uint32_t index, const std::vector<_record_info_>& records) {
    // The count is taken from the vector; an image whose count disagrees with its records has to
    // be put together from U32 and Raw.
    U32(index).U32(static_cast<uint32_t>(records.size()));
    for (const auto& r : records) Raw(RecordBytes(r));
    return *this;
  }
  Image& Raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
  }
  // header, empty history, C = 2, then the two sections.
  static Image Standard(const std::vector<_record_info_>& table0, const std::vector<_record_info_>& table1) {
    Image image;
    // With both tables empty this is 17 + 4 + 4 + 8 + 8 = 41 bytes, and each record adds
    // sizeof(_record_info_).
    image.Header().History({}).U32(2).Section(0, table0).Section(1, table1);
    return image;
  }
  const std::string& Bytes() const { return m_bytes; }
  // The first length bytes, for a snapshot that ends early; a length past the end gives the whole
  // image.
  std::string Cut(size_t length) const { return m_bytes.substr(0, length); }

 private:
  std::string m_bytes;
};

// The store with the history a snapshot carries.
class StoreTest : public rtstest::StoreTest {
 protected:
  // Inserts a copy of the record into table t as a load would.
  void Put(int t, const _record_info_& record) {
    RtsChunk* chunk = nullptr;
    {
      CLockGuard guard(ctx.PoolLock);
      chunk = static_cast<RtsChunk*>(ctx.pObjectPool->ordered_malloc());
      // Counted under the same lock as the allocation, because the check in TearDown compares the
      // chunks in use with the records held. The block ends before the table lock is taken, so the
      // two locks are never nested here.
      if (chunk != nullptr) ++ctx.uiPoolChunksInUse;
    }
    ASSERT_NE(chunk, nullptr);
    chunk->record = record;
    // Key and entry both point into the chunk, not into the caller's record, which may be a
    // temporary. The LockedTable temporary keeps the table locked until ht_insert has returned.
    ASSERT_EQ(ht_insert(&ctx, rtstest::LockedTable(ctx.Tables[t]), &chunk->record, RtsKeyBytes(record.uiFileNameLength),
                        chunk->record.szFileName, record.uiPathHash, &chunk->entry),
              0);
  }
  // Records of table t in insertion order.
  std::vector<_record_info_> Records(int t) {
    std::vector<_record_info_> out;
    const rtstest::LockedTable table(ctx.Tables[t]);
    if (table == nullptr) return out;
    // Copies are taken while the view holds the lock, so the result stays usable after later store
    // operations.
    for (HashEntry* e = table->listHead; e != nullptr; e = e->listNext) out.push_back(*RtsRecordOfEntry(e));
    return out;
  }
  uint32_t Items(int t) { return rtstest::TableItems(ctx.Tables[t]); }
  std::string Save() {
    std::ostringstream out;
    // A failed save marks the test as failed but still returns the bytes written so far.
    EXPECT_EQ(util.StreamSerialize(ctx, out, history), RTS_OK);
    return out.str();
  }
  // The result is returned unchecked, so that tests can expect a damaged image to be refused.
  int32_t Load(const std::string& bytes, uint32_t currentVersion = 0) {
    std::istringstream in(bytes);
    return util.StreamDeserialize(ctx, in, history, currentVersion);
  }

  // Save writes from this object and Load is handed the same one.
  HistoricalVerManager history;
};

// Compares padding and the bytes behind the name's terminator too, not just the field values.
inline bool SameRecord(const _record_info_& a, const _record_info_& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

inline bool HasText(const tarnref::LogCapture& capture, const std::u16string& text) {
  // Kept in a local so that both iterators come from one container. The match is on a whole text,
  // not on a part of it.
  const auto texts = capture.Texts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

inline std::string ReadFileBytes(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Files a save left beside the file under a name of its own ("Cache.dat.*.tmp").
inline int TemporaryFilesBeside(const std::filesystem::path& file) {
  int count = 0;
  // The trailing dot keeps out neighbours that merely begin alike: for Cache.dat,
  // "Cache.dat.7.tmp" counts and "Cache.dat2.tmp" does not. The file needs a directory part, since
  // an empty parent path makes the iterator throw.
  const std::string prefix = file.filename().string() + ".";
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".tmp") ++count;
  }
  return count;
}

}  // namespace persisttest
