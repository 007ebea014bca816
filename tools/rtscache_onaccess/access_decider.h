// What the on-access host does for one file: for an open, ask the cache (function 8),
// scan through the event's descriptor when needed, record the verdict (functions 9
// and 6); for a write, tell the plug-in's write tracking (function 8 with the write
// flags) and make the next open a scan.
//
// A clean verdict is recorded only for the content read: the token of the descriptor
// did not move during the scan, the change time is older than the file clock's reading
// taken before the read, and no write was reported after the decision began. A file the
// change index does not know under its current token (and that no reported write
// explains) is removed from the cache before it is asked about, as rtscache-host does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_walk.h"
#include "rtscache/rtscache_records.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/scan_engine.h"
#include "rtscache_host/scan_pass.h"
#include "rtscache_onaccess/write_tracker.h"

namespace rtsonaccess {

struct DecisionCounters {
  std::atomic<uint64_t> asked{0};  // opens function 8 answered for
  std::atomic<uint64_t> scansRun{0};
  std::atomic<uint64_t> scansSpared{0};      // answered from the cache
  std::atomic<uint64_t> found{0};            // a signature found: the open refused
  std::atomic<uint64_t> limitsReached{0};    // not wholly judged: the default answer, not recorded
  std::atomic<uint64_t> limitsRecalled{0};   // of those, known from an earlier scan of the same content
  std::atomic<uint64_t> scanErrors{0};       // the engine could not judge: likewise
  std::atomic<uint64_t> newFiles{0};         // not in the change index: removed before asking
  std::atomic<uint64_t> changedFiles{0};     // another token than the one recorded
  std::atomic<uint64_t> writtenFiles{0};     // opens scanned because a write was reported
  std::atomic<uint64_t> staleRecords{0};     // valid records for another file at that path
  std::atomic<uint64_t> changedInScan{0};    // the token moved during the scan: not recorded
  std::atomic<uint64_t> tooRecent{0};        // changed within the clock's tick: not recorded
  std::atomic<uint64_t> writtenInScan{0};    // a write reported during the scan: not recorded
  std::atomic<uint64_t> notCacheable{0};     // longer than a key may be: scanned, not asked
  std::atomic<uint64_t> unreadable{0};       // not described or not read: the default answer
  std::atomic<uint64_t> callFailures{0};     // functions 5, 6, 8 or 9 answered with a failure
  std::atomic<uint64_t> writes{0};           // write events of watched files
  std::atomic<uint64_t> writeSessions{0};    // write sessions reported to the plug-in
  std::atomic<uint64_t> writeExceptions{0};  // reports answered with the write-exception state
  std::atomic<uint64_t> bytesScanned{0};
};

// Called before each scan, on the worker (tests make the engine slow with it).
using BeforeScanHook = std::function<void(const std::u16string& path)>;
// Called on the worker for a found file, with the signature's name.
using FoundHook = std::function<void(const std::u16string& path, const std::string& name)>;

// What the question to the cache found, for the scan that follows it.
struct AskedFile {
  platform::FileInfo info;
  platform::FileToken token;
  uint64_t since = 0;    // the write tracker's number before the file was described
  int64_t askedNs = 0;   // the file clock then
  bool pending = false;  // a reported write not yet covered by a scan
  bool asked = false;    // function 8 answered
  uint32_t scanCount = 0;
  _tarn_rts_cachenode node;
};

class AccessDecider {
 public:
  // kNotJudged: not wholly judged by an earlier scan of the same content under the same
  // signatures and limits; answered as such, not scanned.
  enum class Question { kSpared, kScan, kUnreadable, kNotJudged };
  // kNotJudged: a limit reached or an engine's error the policy does not count clean.
  enum class Outcome { kClean, kFound, kUnreadable, kNotJudged };

  AccessDecider(const rtshost::CacheService& cache, rtshost::ChangeIndex& index, WriteTracker& tracker,
                DecisionCounters& counters)
      : m_cache(cache), m_index(index), m_tracker(tracker), m_counters(counters) {}

  // An open of the file at path (the event's descriptor in file): asks the cache. Cheap
  // (no read of the content), so the reading thread answers a spared open at once.
  Question Ask(const std::u16string& path, const platform::ScanFile& file, AskedFile* asked);
  // The scan that Ask found needed, and the verdict recorded; on a worker thread with
  // its own engine.
  Outcome Scan(const std::u16string& path, platform::ScanFile& file, AskedFile& asked, rtshost::ScanEngine& engine,
               const BeforeScanHook& beforeScan);
  // A write event, on the reading thread in the kernel's order, before any later open
  // is decided. False when the tracker is full: the caller forgets every verdict.
  bool Written(const std::u16string& path, bool modified, bool closes);
  // Told of every found file; before the first open is decided.
  void SetFoundHook(FoundHook hook) { m_found = std::move(hook); }

 private:
  bool Settled(const std::u16string& path, const platform::ScanFile& file, const platform::FileToken& before,
               int64_t readStart, uint64_t since, bool pending);
  void Remove(const std::u16string& path);

  const rtshost::CacheService& m_cache;
  rtshost::ChangeIndex& m_index;
  WriteTracker& m_tracker;
  DecisionCounters& m_counters;
  FoundHook m_found;
};

}  // namespace rtsonaccess
