// What the host knows of every file it recorded clean, across runs: the file's token
// when it was scanned, the plug-in's key hash and the CRC entries function 6 took.
//
// On Linux nothing reports writes to the plug-in, so the verdict rests on this index: a
// file whose token differs from the one it was recorded under, or that the index does
// not know, is removed from the cache (function 5) before it is asked about. Tokens are
// compared whole (device, file number, size, the three times): no digest stands in for
// them, so an equal token is the same version of the same file, never a likely one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/file_walk.h"
#include "platform/mutex.h"
#include "rtscache/rtscache_records.h"

namespace rtshost {

// The CRC entries of one scan, as function 6 takes them.
struct CrcEntries {
  uint32_t count = 0;
  const uint8_t (*entries)[RTS_CRC_KEY_BYTES] = nullptr;
};

// True when a scan whose reading began at readStartNs (platform::FileTimeNowNs) saw a
// content that any later write would give another token. A write in the same tick of
// the file clock as the last one can leave every time as it was: a file changed at or
// after the clock reading is too recent to trust, and a file system that keeps whole
// seconds only (a change time without nanoseconds) needs two seconds more.
bool SettledBefore(const platform::FileToken& token, int64_t readStartNs);

class ChangeIndex {
 public:
  ChangeIndex();

  enum class Verdict {
    kUnknown,  // never recorded clean, or forgotten since
    kChanged,  // recorded clean under another token
    kSame,     // recorded clean under exactly this token
  };
  Verdict Compare(const std::u16string& path, const platform::FileToken& token) const;
  void Record(const std::u16string& path, const platform::FileToken& token, uint32_t pathHash, const CrcEntries& crc);
  void Forget(const std::u16string& path);
  uint64_t Size() const;

  // Every entry's key hash and CRC entries, for function 6 after a restart.
  void ForEachCrc(const std::function<void(uint32_t pathHash, const CrcEntries&)>& visit) const;

  // Loads the index file, replacing what is held. A missing file is an empty index; a
  // damaged one too, with *problem saying why (every file is new then).
  void Load(const std::u16string& file, std::string* problem);
  // Writes a new file beside the old one, flushes it and renames it over; false with
  // *error on any failure (the old index stays).
  bool Save(const std::u16string& file, std::string* error) const;

 private:
  struct Entry {
    platform::FileToken token;
    uint32_t pathHash = 0;
    uint32_t crcCount = 0;
    std::unique_ptr<uint8_t[]> crc;  // crcCount entries of RTS_CRC_KEY_BYTES
  };
  struct Shard {
    mutable platform::Mutex lock;
    std::unordered_map<std::u16string, Entry> entries RTS_GUARDED_BY(lock);
  };
  static constexpr size_t kShards = 32;

  Shard& ShardOf(const std::u16string& path);
  const Shard& ShardOf(const std::u16string& path) const;
  void Insert(std::u16string path, Entry entry);

  std::unique_ptr<std::array<Shard, kShards>> m_shards;
};

}  // namespace rtshost
