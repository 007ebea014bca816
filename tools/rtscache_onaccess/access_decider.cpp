#include "rtscache_onaccess/access_decider.h"

#include <cstring>

#include "platform/clock.h"
#include "rtscache/rtscache_records.h"
#include "rtscache/rtscache_results.h"
#include "rtscache_host/plugin_calls.h"

namespace rtsonaccess {

namespace {

constexpr uint32_t kMaxKeyChars = RTS_MAX_PATH - 1;

// Relaxed order is enough because the counters are only tallies; no other data is published
// through them.
void Count(std::atomic<uint64_t>& counter, uint64_t by = 1) { counter.fetch_add(by, std::memory_order_relaxed); }

// The request borrows the path's buffer, so the string must outlive the call and stay unchanged
// during it. The length leaves out the terminating null.
RTS_FileRequest RequestFor(const std::u16string& path) {
  RTS_FileRequest request;
  std::memset(&request, 0, sizeof(request));
  request.pszFullPath = path.c_str();
  request.uiFullPathLength = static_cast<uint32_t>(path.size());
  return request;
}

}  // namespace

// A failed removal is only counted and the caller carries on. Paths over kMaxKeyChars do not get
// here, since Ask returns before its first removal and leaves asked false for them.
void AccessDecider::Remove(const std::u16string& path) {
  if (m_cache.Call(rtshost::kFnRemovePath, const_cast<char16_t*>(path.c_str()), nullptr) < 0) {
    Count(m_counters.callFailures);
  }
}

AccessDecider::Question AccessDecider::Ask(const std::u16string& path, const platform::ScanFile& file,
                                           AskedFile* asked) {
  // Before the file is looked at: a write reported from here on is newer than what the
  // scan can have read.
  asked->since = m_tracker.Now();
  asked->askedNs = platform::FileTimeNowNs();
  if (!file.Describe(&asked->info, &asked->token)) {
    Count(m_counters.unreadable);
    return Question::kUnreadable;
  }
  if (path.size() > kMaxKeyChars) {
    Count(m_counters.notCacheable);
    return Question::kScan;
  }
  asked->pending = m_tracker.Pending(path);
  if (asked->pending) {
    // The plug-in heard of the write; its record keeps the write history.
    Count(m_counters.writtenFiles);
  } else {
    const rtshost::ChangeIndex::Verdict known = m_index.Compare(path, asked->token);
    if (known != rtshost::ChangeIndex::Verdict::kSame) {
      Count(known == rtshost::ChangeIndex::Verdict::kUnknown ? m_counters.newFiles : m_counters.changedFiles);
      Remove(path);
    }
  }
  _tarn_rts_cachenode& node = asked->node;
  std::memset(&node, 0, sizeof(node));
  node.ulFileAttribute = asked->info.attributes;
  node.ulFileIndexHigh = asked->info.indexHigh;
  node.ulFileIndexLow = asked->info.indexLow;
  RTS_FileRequest request = RequestFor(path);
  if (m_cache.Call(rtshost::kFnScanDecision, &request, &node) < 0) {
    Count(m_counters.callFailures);
    return Question::kScan;
  }
  asked->asked = true;
  Count(m_counters.asked);
  const platform::FileInfo& info = asked->info;
  const bool valid = node.iCacheRC == RTS_STATE_VALID;
  const bool stale = valid && (node.ulFileIndexHigh != info.indexHigh || node.ulFileIndexLow != info.indexLow ||
                               node.ulFileAttribute != info.attributes);
  if (node.bScanNeeded == 0 && !stale && !asked->pending) {
    Count(m_counters.scansSpared);
    return Question::kSpared;
  }
  asked->scanCount = valid ? node.uiCountOfVirusScan : 0;
  if (stale) {
    Count(m_counters.staleRecords);
    asked->scanCount = 0;
    Remove(path);
    node.iCacheRC = RTS_STATE_CALLER_NO_RECORD;
  }
  // The same content under the same signatures and limits: a scan would say the same.
  if (!asked->pending && m_index.RecallNotJudged(path, asked->token, nullptr)) {
    Count(m_counters.limitsReached);
    Count(m_counters.limitsRecalled);
    return Question::kNotJudged;
  }
  return Question::kScan;
}

AccessDecider::Outcome AccessDecider::Scan(const std::u16string& path, platform::ScanFile& file, AskedFile& asked,
                                           rtshost::ScanEngine& engine, const BeforeScanHook& beforeScan) {
  if (beforeScan) beforeScan(path);
  const int64_t readStart = platform::FileTimeNowNs();
  const rtshost::ScanResult result = engine.Scan(file);
  Count(m_counters.scansRun);
  if (!result.readable) {
    Count(m_counters.unreadable);
    if (asked.asked && !asked.pending) Remove(path);
    m_index.Forget(path);
    return Outcome::kUnreadable;
  }
  Count(m_counters.bytesScanned, result.bytes);
  RTS_FileRequest request = RequestFor(path);
  _tarn_rts_cachenode& node = asked.node;
  if (result.verdict == rtshost::Verdict::kLimit) Count(m_counters.limitsReached);
  if (result.verdict == rtshost::Verdict::kError) Count(m_counters.scanErrors);
  if (!result.clean) {
    // Found, or not wholly judged: never recorded clean, so the next open scans again,
    // unless a limit that the same content, signatures and limits reach again.
    const bool found = result.verdict == rtshost::Verdict::kFound;
    if (found) Count(m_counters.found);
    m_index.Forget(path);
    if (asked.asked) {
      node.bCacheResult = 0;  // not to be cached: the plug-in drops the record
      if (m_cache.Call(rtshost::kFnRecordScanResult, &request, &node) < 0) Count(m_counters.callFailures);
      // Settled also takes the file off the written ones when no write came since.
      if (result.repeatable && Settled(path, file, asked.token, readStart, asked.since, asked.pending)) {
        m_index.RememberNotJudged(path, asked.token, result.name);
      }
    }
    if (!found) return Outcome::kNotJudged;
    if (m_found) m_found(path, result.name);
    return Outcome::kFound;
  }
  if (!asked.asked || !Settled(path, file, asked.token, readStart, asked.since, asked.pending)) {
    return Outcome::kClean;
  }

  node.bCacheResult = 1;
  node.ulFileAttribute = asked.info.attributes;
  node.ulFileIndexHigh = asked.info.indexHigh;
  node.ulFileIndexLow = asked.info.indexLow;
  node.uiCountOfVirusScan = asked.scanCount + 1;
  if (m_cache.Call(rtshost::kFnRecordScanResult, &request, &node) < 0) {
    Count(m_counters.callFailures);
    return Outcome::kClean;
  }
  node.uiNumCrcEntries = result.entryCount;
  std::memcpy(node.CrcEntries, result.entries, sizeof(node.CrcEntries));
  const int32_t crc = m_cache.Call(rtshost::kFnAddCrcEntries, &node, nullptr);
  if (crc < 0 && crc != RTS_ERR_NOT_SUPPORTED) Count(m_counters.callFailures);
  m_index.Record(path, asked.token, node.uiPathHash, rtshost::CrcEntries{result.entryCount, result.entries});
  // A write reported between the check above and here: the index entry must go again.
  if (m_tracker.Pending(path)) m_index.Forget(path);
  return Outcome::kClean;
}

// True when the content read may stand for the file until its next reported write.
bool AccessDecider::Settled(const std::u16string& path, const platform::ScanFile& file,
                            const platform::FileToken& before, int64_t readStart, uint64_t since, bool pending) {
  platform::FileInfo infoAfter;
  platform::FileToken after;
  const bool same = file.Describe(&infoAfter, &after) && after == before;
  // The single place that asks whether the change time is too recent to trust.
  const bool settled = same && rtshost::SettledBefore(before, readStart);
  if (settled && m_tracker.Covered(path, since)) return true;
  // One cause is counted for each refused scan, the first that applies: a moved token, then a too
  // recent change, then a reported write. The tracker's Covered is asked only when the first two
  // checks have passed.
  Count(!same ? m_counters.changedInScan : !settled ? m_counters.tooRecent : m_counters.writtenInScan);
  m_index.Forget(path);
  // Without a reported write the record goes too; with one it stays for the write
  // tracking, and the tracker keeps the file pending.
  if (!pending && !m_tracker.Pending(path)) Remove(path);
  return false;
}

bool AccessDecider::Written(const std::u16string& path, bool modified, bool closes) {
  Count(m_counters.writes);
  bool full = false;
  // The tracker must learn of the write before the index entry is dropped. If a worker records the
  // path after the Forget below, its own Pending check then sees this write and drops the entry
  // again; in the other order that entry could survive.
  const bool opensSession = m_tracker.Written(path, modified, closes, &full);
  m_index.Forget(path);
  // Only the write that opens a session is reported to the plug-in; later writes of the session
  // still reach the tracker and clear the index entry.
  if (opensSession && path.size() <= kMaxKeyChars) {
    Count(m_counters.writeSessions);
    RTS_FileRequest request = RequestFor(path);
    _tarn_rts_cachenode node;
    std::memset(&node, 0, sizeof(node));
    node.uiWriteFlags = RTS_WRITE_REPORT | RTS_WRITE_COMMIT;
    node.uiWriteTime = platform::TickCountMs();
    if (m_cache.Call(rtshost::kFnScanDecision, &request, &node) < 0) {
      Count(m_counters.callFailures);
    } else if (node.iCacheRC == RTS_STATE_WRITE_EXCEPTION) {
      Count(m_counters.writeExceptions);
    }
  }
  return !full;
}

}  // namespace rtsonaccess
