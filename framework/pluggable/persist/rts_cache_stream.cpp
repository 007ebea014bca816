// The snapshot stream: header, pattern-version history and the records of the
// full-path tables, written to and read from a byte stream.
#include <istream>
#include <new>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "platform/clock.h"
#include "pluggable/history/historical_ver_manager.h"
#include "pluggable/persist/record_copy.h"
#include "pluggable/persist/snapshot_format.h"
#include "pluggable/store/record_pool.h"
#include "pluggable/store/rts_cache_util.h"

namespace {

constexpr char16_t kLogSource[] = u"rtsCacheUtil";
constexpr uint32_t kSerializeSlots = sizeof(RTS_CacheContext::SerializeCaches) / sizeof(uint32_t);

void WriteU32(std::ostream& out, uint32_t value) {
  uint8_t bytes[4];
  rts::StoreU32(bytes, value);
  out.write(reinterpret_cast<const char*>(bytes), 4);
}

// A field the stream cannot supply reads as 0 (as far as it is missing).
uint32_t ReadU32(std::istream& in) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  in.read(reinterpret_cast<char*>(bytes), 4);
  return rts::LoadU32(bytes);
}

// The table's state after its section. REQUIRES: the table's lock held.
void LogTableStatistics(uint32_t position, const HashTable& table) {
  if (!rtslog::IsEnabled(rtslog::kModuleRealtimeCache, 2)) return;
  RTS_LOG(2, "*****************Cache Table ", position, "****************************");
  RTS_LOG(2, "cache table bucket deep= ", table.bucketLimit);
  RTS_LOG(2, "cache table bucket size= ", table.bucketCount);
  RTS_LOG(2, "items                  = ", table.items);
  RTS_LOG(2, "collision              = ", table.collision);
  RTS_LOG(2, "total query            = ", ht_total_query(&table));
  RTS_LOG(2, "total insert           = ", table.totalInsert);
  RTS_LOG(2, "total hit              = ", ht_total_hit(&table));
  RTS_LOG(2, "waste cost             = ", table.wasteCost);
  RTS_LOG(2, "empty bucket           = ", table.emptyBucket);
}

// After a section that did not read whole: what was loaded goes. A damaged file is
// purged (and with it the file); input that failed (badbit: the file could not be read
// whole) says nothing of the file, which stays.
void DropLoaded(CRTSCacheUtil& util, RTS_CacheContext& ctx, const std::istream& in) {
  if (in.bad()) {
    util.FreeCacheTable(ctx, false);
  } else {
    util.PurgeCacheTable(ctx);
  }
}

// Reads one table's records into the store: 0 when done, else the failure code.
int32_t ReadTableRecords(CRTSCacheUtil& util, RTS_CacheContext& ctx, std::istream& in, uint32_t table, uint32_t count) {
  for (uint32_t item = 0; item < count; ++item) {
    RtsChunk* chunk = RtsTakeChunk(ctx);
    if (chunk == nullptr) {
      RTS_LOG(5, "Allocate data record failed");
      util.PurgeCacheTable(ctx);
      return rts::kErrNoMemory;
    }
    _record_info_* record = &chunk->record;
    in.read(reinterpret_cast<char*>(record), sizeof(_record_info_));
    // A record from disk whose key runs past its buffer is as unreadable as a cut one.
    if (!in || !rts::IsRecordKeySound(*record)) {
      RtsGiveChunkBack(&ctx, record);
      RTS_LOG(5, "Read data record failed. cacheIndex=", table, " item=", item);
      DropLoaded(util, ctx, in);
      return rts::kErrCacheFileDecrypt;
    }
    int inserted = -1;
    {
      // An insert's locks, not the whole table's: the load then costs what it did with
      // one lock per table, whatever the number of stripes.
      CStripeListGuard guard(ctx.Tables[table].Lock, record->uiPathHash);
      HashTable* hashTable = ctx.Tables[table].Table();
      if (hashTable != nullptr) {
        inserted = ht_insert(&ctx, hashTable, record, RtsKeyBytes(record->uiFileNameLength), record->szFileName,
                             record->uiPathHash, &chunk->entry);
      }
    }
    if (inserted != 0) {
      RTS_LOG(3, "Insert data record failed. hash_ret=", inserted, " file=", ShownKeyField(record->szFileName));
      RtsGiveChunkBack(&ctx, record);
    }
  }
  return 0;
}

// Writes a table's section (its index, its count and its records, expanded from the
// copy) on a thread of its own, or here when no thread can be had. One section at a
// time: the stream is touched by the section's thread only, until Wait.
class CSectionWriter {
 public:
  explicit CSectionWriter(std::ostream& out) : m_out(out) {}
  ~CSectionWriter() { Wait(); }
  CSectionWriter(const CSectionWriter&) = delete;
  CSectionWriter& operator=(const CSectionWriter&) = delete;

  // No section under way.
  bool Idle() const { return !m_thread.joinable(); }
  // Writes the section, here when no thread can be had. REQUIRES: Idle; the copy
  // outlives the section and is closed.
  void Start(uint32_t index, uint32_t items, CRecordCopy& copy) {
    if (!StartBeside(index, items, copy)) m_ok = m_ok && Write(index, items, copy);
  }
  // Writes the section on a thread of its own, expanding the copy as it fills; false
  // when no thread can be had (nothing started). REQUIRES: Idle; the copy outlives the
  // section and is closed on this thread.
  bool StartBeside(uint32_t index, uint32_t items, CRecordCopy& copy) {
    try {
      m_thread = std::thread([this, index, items, &copy] { m_ok = m_ok && Write(index, items, copy); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  // Waits for the section under way; false once any section failed.
  bool Wait() {
    if (m_thread.joinable()) m_thread.join();
    return m_ok;
  }

 private:
  bool Write(uint32_t index, uint32_t items, CRecordCopy& copy) {
    try {
      WriteU32(m_out, index);
      WriteU32(m_out, items);
      if (!m_out || !copy.ExpandTo(*m_out.rdbuf())) return false;
      m_out.flush();
      return static_cast<bool>(m_out);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  std::ostream& m_out;
  std::thread m_thread;
  bool m_ok = true;  // written by the section's thread, read after the join
};

}  // namespace

int32_t CRTSCacheUtil::StreamSerialize(RTS_CacheContext& ctx, std::ostream& out, HistoricalVerManager& history) {
  const int64_t start = platform::PerfCounter();
  try {
    WriteU32(out, ctx.SerializeMagicNumber);
    WriteU32(out, ctx.SerializeVersion);
    WriteU32(out, ctx.uiBucketDepth);
    const char mode = ctx.bThresholdMode ? 1 : 0;
    out.write(&mode, 1);
    WriteU32(out, ctx.uiPatternType);
    const std::vector<uint32_t> versions = history.GetVersions();
    WriteU32(out, static_cast<uint32_t>(versions.size()));
    for (uint32_t version : versions) WriteU32(out, version);
    WriteU32(out, ctx.SerializeCacheCount);
    // Each table is copied under its lock, compactly, and written out from the copy
    // by a thread that holds no lock: a stream that writes to the cache file encrypts
    // and writes as the records come, and holds a few blocks of the image at a time.
    // The first table's section is written as its copy fills, so that the cipher starts
    // at once; each later table is copied while the section before it is written, and
    // written once that is done (never waited for under a lock).
    CRecordCopy copies[2];
    CSectionWriter writer(out);
    uint32_t sections = 0;
    bool copied = true;
    for (uint32_t position = 0; position < ctx.SerializeCacheCount && position < kSerializeSlots; ++position) {
      const uint32_t index = ctx.SerializeCaches[position];
      if (index >= static_cast<uint32_t>(kRtsTableCount)) continue;
      CRecordCopy& copy = copies[sections % 2];  // not the one being written
      uint32_t items = 0;
      bool started = false;
      {
        CLockGuard tableGuard(ctx.Tables[index].Lock);
        HashTable* table = ctx.Tables[index].Table();
        if (table == nullptr) continue;
        items = table->items;
        started = writer.Idle() && writer.StartBeside(index, items, copy);
        {
          CLockGuard poolGuard(ctx.PoolLock);
          for (HashEntry* entry = table->listHead; entry != nullptr && copied; entry = entry->listNext) {
            copied = copy.Append(*static_cast<const _record_info_*>(entry->data));
          }
        }
        copied = copy.Close() && copied;  // ends the section being written from it
        LogTableStatistics(position, *table);
      }
      if (!started) {
        if (!writer.Wait() || !copied) break;
        writer.Start(index, items, copy);
      }
      if (!copied) break;
      ++sections;
    }
    if (!writer.Wait() || !copied) out.setstate(std::ios_base::badbit);
  } catch (const std::bad_alloc&) {
    // The caller finds the image incomplete by the stream's state.
    out.setstate(std::ios_base::badbit);
  }
  const double elapsed = platform::PerfElapsedMs(start, platform::PerfCounter());
  RTS_LOG(1, "StreamSerialize elapsedTime(ms)=", elapsed, " data size=", static_cast<int64_t>(out.tellp()));
  return rts::kOk;
}

int32_t CRTSCacheUtil::StreamDeserialize(RTS_CacheContext& ctx, std::istream& in, HistoricalVerManager& history,
                                         uint32_t currentPatternVer) {
  const uint32_t magic = ReadU32(in);
  if (magic != ctx.SerializeMagicNumber) {
    RTS_LOG(5, "Serialize magic number is not match!! magicNumber=", magic,
            " SerializeMagicNumber=", ctx.SerializeMagicNumber);
    return rts::kErrSnapshotMismatch;
  }
  const uint32_t version = ReadU32(in);
  if (version != ctx.SerializeVersion) {
    RTS_LOG(5, "Serialize version is not match!! version=", version, " SerializeVersion=", ctx.SerializeVersion);
    return rts::kErrSnapshotMismatch;
  }
  const uint32_t depth = ReadU32(in);
  const uint32_t ownDepth = ctx.uiBucketDepth;
  if (depth != ownDepth) {
    RTS_LOG(5, "Serialize cache depth is not match!!", " depth = ", depth, " SerializeDepth = ", ownDepth);
    return rts::kErrSnapshotMismatch;
  }
  char modeByte = 0;
  in.read(&modeByte, 1);
  const bool storedMode = modeByte != 0;
  const bool thresholdMode = ctx.bThresholdMode;
  if (storedMode != thresholdMode) {
    RTS_LOG(5, " ThresholdMode = ", storedMode, " SerializeThresholdMode = ", thresholdMode);
    return rts::kErrSnapshotMismatch;
  }
  const uint32_t patternType = ReadU32(in);
  if (thresholdMode && patternType != ctx.uiPatternType) {
    RTS_LOG(5, "Serialize pattern type is not match!!", " patternType =", patternType);
    return rts::kErrSnapshotMismatch;
  }

  history.Clear();
  const uint32_t versionCount = ReadU32(in);
  // Past the end every version reads as 0; once the history holds nothing else,
  // further zeros change nothing, so a count larger than the stream stops there.
  uint32_t missing = 0;
  const uint32_t capacity = history.GetCapacity();
  for (uint32_t i = 0; i < versionCount; ++i) {
    const uint32_t stored = ReadU32(in);
    if (!in && ++missing > capacity) break;
    history.AddVer(stored);
  }
  if (thresholdMode && !history.IsEmpty() && currentPatternVer < history.GetLatestVer()) {
    RTS_LOG(5, "current pattern version < last pattern version!!", " current =", currentPatternVer,
            " last = ", history.GetLatestVer());
    return rts::kErrSnapshotMismatch;
  }

  const uint32_t cacheCount = ReadU32(in);
  if (cacheCount != ctx.SerializeCacheCount) {
    RTS_LOG(5, "Cache count is not match!! cacheCount=", cacheCount, " SerializeCacheCount=", ctx.SerializeCacheCount);
    return rts::kErrSnapshotMismatch;
  }
  for (uint32_t position = 0; position < cacheCount && position < kSerializeSlots; ++position) {
    const uint32_t index = ReadU32(in);
    if (index != ctx.SerializeCaches[position] || index >= static_cast<uint32_t>(kRtsTableCount)) {
      RTS_LOG(5, "Cache index is not match!! cacheIndex=", index,
              " SerializeCaches[i]=", ctx.SerializeCaches[position]);
      return rts::kErrSnapshotMismatch;
    }
    const uint32_t count = ReadU32(in);
    // A section cut inside its index or count reads as far as it goes, and a value that
    // happens to pass would load a file shorter than its fields say: it is as damaged
    // as one cut inside a record.
    if (!in) {
      RTS_LOG(5, "Read table section failed. cacheIndex=", index);
      DropLoaded(*this, ctx, in);
      return rts::kErrCacheFileDecrypt;
    }
    const int32_t failed = ReadTableRecords(*this, ctx, in, index, count);
    if (failed != 0) return failed;
    CLockGuard guard(ctx.Tables[index].Lock);
    if (ctx.Tables[index].Table() != nullptr) LogTableStatistics(position, *ctx.Tables[index].Table());
  }
  return rts::kOk;
}
