/*
 * Keeps, for each path, the token it was last recorded under, in shards with a lock each, so that
 * threads busy with different paths seldom wait for one another. Record and RememberNotJudged both
 * go through Insert, which replaces the whole entry: a path holds CRC entries or a not-judged
 * note, never both. The stamp has its own lock, released before a shard's is taken, so no method
 * here holds two locks at once.
 */
#include "rtscache_host/change_index.h"

#include <cstring>

namespace rtshost {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
// Whole-second file systems round down; two seconds cover those that keep even seconds.
constexpr int64_t kCoarseTimesMarginNs = 2 * kNsPerSecond;

// The FNV-1a hash of the units: only spreads paths over the shards.
size_t ShardNumber(const std::u16string& path, size_t shards) {
  // Mixes in whole 16-bit units, not bytes. The shard number is never saved, so this hash can
  // change without touching index files.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char16_t unit : path) {
    hash ^= unit;
    hash *= 0x100000001b3ull;
  }
  return static_cast<size_t>(hash % shards);
}

}  // namespace

bool SettledBefore(const platform::FileToken& token, int64_t readStartNs) {
  const int64_t changed = token.changedNs;
  // Changed at exactly 5 s: settled only for a read starting at 7 s or later. Changed at 5 s and 1
  // ns: settled from 5 s and 2 ns on, since an equal time does not count.
  if (changed % kNsPerSecond == 0) return changed + kCoarseTimesMarginNs <= readStartNs;
  return changed < readStartNs;
}

ChangeIndex::ChangeIndex() : m_shards(std::make_unique<std::array<Shard, kShards>>()) {}

ChangeIndex::Shard& ChangeIndex::ShardOf(const std::u16string& path) { return (*m_shards)[ShardNumber(path, kShards)]; }

const ChangeIndex::Shard& ChangeIndex::ShardOf(const std::u16string& path) const {
  return (*m_shards)[ShardNumber(path, kShards)];
}

ChangeIndex::Verdict ChangeIndex::Compare(const std::u16string& path, const platform::FileToken& token) const {
  const Shard& shard = ShardOf(path);
  platform::MutexLock hold(shard.lock);
  const auto found = shard.entries.find(path);
  if (found == shard.entries.end()) return Verdict::kUnknown;
  // The stamp is not looked at: a file not judged under an outdated stamp is still kSame, and only
  // RecallNotJudged tells the difference.
  return found->second.token == token ? Verdict::kSame : Verdict::kChanged;
}

void ChangeIndex::Record(const std::u16string& path, const platform::FileToken& token, uint32_t pathHash,
                         const CrcEntries& crc) {
  Entry entry;
  entry.token = token;
  entry.pathHash = pathHash;
  // Load refuses a whole index file over one entry above this cap.
  entry.crcCount = crc.count < RTS_MAX_CRC_ENTRIES ? crc.count : RTS_MAX_CRC_ENTRIES;
  if (entry.crcCount != 0) {
    entry.crc = std::make_unique<uint8_t[]>(entry.crcCount * size_t{RTS_CRC_KEY_BYTES});
    std::memcpy(entry.crc.get(), crc.entries, entry.crcCount * size_t{RTS_CRC_KEY_BYTES});
  }
  Insert(path, std::move(entry));
}

void ChangeIndex::Insert(std::u16string path, Entry entry) {
  // Must come before the insertion, which moves path away.
  Shard& shard = ShardOf(path);
  platform::MutexLock hold(shard.lock);
  shard.entries.insert_or_assign(std::move(path), std::move(entry));
}

void ChangeIndex::Forget(const std::u16string& path) {
  Shard& shard = ShardOf(path);
  platform::MutexLock hold(shard.lock);
  shard.entries.erase(path);
}

// Entries under the former stamp stay but no longer match; setting that stamp again revives them.
void ChangeIndex::SetJudgementStamp(const std::optional<JudgementStamp>& stamp) {
  platform::MutexLock hold(m_stampLock);
  m_stamp = stamp;
}

std::optional<JudgementStamp> ChangeIndex::CurrentStamp() const {
  platform::MutexLock hold(m_stampLock);
  return m_stamp;
}

void ChangeIndex::RememberNotJudged(const std::u16string& path, const platform::FileToken& token,
                                    const std::string& limit) {
  const std::optional<JudgementStamp> stamp = CurrentStamp();
  // Leaving an older clean entry would let Compare go on answering kSame for this token.
  if (!stamp) return Forget(path);
  Entry entry;
  entry.token = token;
  entry.notJudged = std::make_unique<NotJudged>();
  entry.notJudged->stamp = *stamp;
  // Save writes this length as one byte, and Load refuses a longer name.
  entry.notJudged->limit = limit.substr(0, kMaxLimitNameBytes);
  Insert(path, std::move(entry));
}

bool ChangeIndex::RecallNotJudged(const std::u16string& path, const platform::FileToken& token,
                                  std::string* limit) const {
  const std::optional<JudgementStamp> stamp = CurrentStamp();
  if (!stamp) return false;
  const Shard& shard = ShardOf(path);
  platform::MutexLock hold(shard.lock);
  const auto found = shard.entries.find(path);
  if (found == shard.entries.end()) return false;
  const Entry& entry = found->second;
  if (!entry.notJudged || !(entry.token == token) || entry.notJudged->stamp != *stamp) return false;
  if (limit != nullptr) *limit = entry.notJudged->limit;
  return true;
}

void ChangeIndex::ForgetNotJudged() {
  for (Shard& shard : *m_shards) {
    platform::MutexLock hold(shard.lock);
    for (auto entry = shard.entries.begin(); entry != shard.entries.end();) {
      // erase returns the next entry; the erased iterator cannot be advanced.
      entry = entry->second.notJudged ? shard.entries.erase(entry) : std::next(entry);
    }
  }
}

uint64_t ChangeIndex::Size() const {
  uint64_t size = 0;
  for (const Shard& shard : *m_shards) {
    platform::MutexLock hold(shard.lock);
    // Shards are counted one after another, so with concurrent writers the sum may match no single
    // moment.
    size += shard.entries.size();
  }
  return size;
}

void ChangeIndex::ForEachCrc(const std::function<void(uint32_t, const CrcEntries&)>& visit) const {
  for (const Shard& shard : *m_shards) {
    platform::MutexLock hold(shard.lock);
    for (const auto& [path, entry] : shard.entries) {
      if (entry.crcCount == 0) continue;
      CrcEntries crc;
      crc.count = entry.crcCount;
      crc.entries = reinterpret_cast<const uint8_t(*)[RTS_CRC_KEY_BYTES]>(entry.crc.get());
      // Runs under the shard's lock: visit must not call back into this index, and crc points into
      // the entry, so it must not be kept.
      visit(entry.pathHash, crc);
    }
  }
}

}  // namespace rtshost
