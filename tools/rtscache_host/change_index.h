// What the host knows of every file it recorded clean, across runs: the file's token
// when it was scanned, the plug-in's key hash and the CRC entries function 6 took.
//
// On Linux nothing reports writes to the plug-in, so the verdict rests on this index: a
// file whose token differs from the one it was recorded under, or that the index does
// not know, is removed from the cache (function 5) before it is asked about. Tokens are
// compared whole (device, file number, size, the three times): no digest stands in for
// them, so an equal token is the same version of the same file, never a likely one.
//
// It also remembers files the engine could not wholly judge for a reason that a scan of
// the same content repeats (a file over the size limit, an archive past the files
// limit), under the stamp of what the judgement rested on: the database's content and
// the engine's limits. Such a file is neither clean nor scanned again while its token and
// the stamp stay as they were: a second scan could only say the same. Any other stamp
// (a release, other limits, another engine) or no stamp at all recalls nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// What a judgement of the engine rested on besides the file (release_start.h).
using JudgementStamp = std::array<uint8_t, 32>;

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
    kUnknown,  // never recorded, or forgotten since
    kChanged,  // recorded under another token
    kSame,     // recorded (clean, or not wholly judged) under exactly this token
  };
  Verdict Compare(const std::u16string& path, const platform::FileToken& token) const;
  void Record(const std::u16string& path, const platform::FileToken& token, uint32_t pathHash, const CrcEntries& crc);
  void Forget(const std::u16string& path);

  // The stamp judgements are made under from now on; none: nothing is remembered or
  // recalled (no engine, or one whose judgements cannot be named).
  void SetJudgementStamp(const std::optional<JudgementStamp>& stamp);
  bool RemembersNotJudged() const { return CurrentStamp().has_value(); }
  // The file at path, with this token, was not wholly judged (limit names the limit)
  // under the current stamp; nothing is kept without a stamp (the entry is forgotten).
  void RememberNotJudged(const std::u16string& path, const platform::FileToken& token, const std::string& limit);
  // True, with *limit (when given) naming the limit, when the file at path was not wholly
  // judged with this token under the current stamp.
  bool RecallNotJudged(const std::u16string& path, const platform::FileToken& token, std::string* limit) const;
  // Every file not wholly judged is forgotten (a purge, a release by hand).
  void ForgetNotJudged();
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
  struct NotJudged {
    JudgementStamp stamp{};
    std::string limit;
  };
  struct Entry {
    platform::FileToken token;
    uint32_t pathHash = 0;
    uint32_t crcCount = 0;
    std::unique_ptr<uint8_t[]> crc;        // crcCount entries of RTS_CRC_KEY_BYTES
    std::unique_ptr<NotJudged> notJudged;  // set: not wholly judged, not clean
  };
  struct Shard {
    mutable platform::Mutex lock;
    std::unordered_map<std::u16string, Entry> entries RTS_GUARDED_BY(lock);
  };
  static constexpr size_t kShards = 32;
  static constexpr size_t kMaxLimitNameBytes = 64;

  Shard& ShardOf(const std::u16string& path);
  const Shard& ShardOf(const std::u16string& path) const;
  void Insert(std::u16string path, Entry entry);

  std::optional<JudgementStamp> CurrentStamp() const;

  std::unique_ptr<std::array<Shard, kShards>> m_shards;
  mutable platform::Mutex m_stampLock;
  std::optional<JudgementStamp> m_stamp RTS_GUARDED_BY(m_stampLock);
};

}  // namespace rtshost
