#include "rtscache_host/scan_pass.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/file_walk.h"
#include "platform/status.h"
#include "platform/stop_signals.h"
#include "platform/text.h"
#include "pluggable/request_records.h"
#include "rtscache/rtscache_records.h"
#include "rtscache/rtscache_results.h"
#include "rtscache_host/host_layout.h"
#include "rtscache_host/plugin_calls.h"
#include "rtscache_host/scan_engine.h"
#include "rtscache_host/work_queue.h"

namespace rtshost {

namespace {

// A path of exactly this length is still asked about; one character more sends it to
// ScanUncacheable.
constexpr uint32_t kMaxKeyChars = RTS_MAX_PATH - 1;
constexpr size_t kKeptProblems = 20;

// For messages: a name (or any text) shown visibly, so it forges no line (platform/text.h).
std::string Utf8(const std::u16string& text) { return platform::ShownNameUtf8(text); }

// Why, for a problem line that names the path itself.
std::string Reason(const platform::Status& failure) { return Utf8(failure.Reason()); }

// Shared by the threads of a pass: the queue and the counters the progress line shows.
struct PassShared {
  WorkQueue queue;
  // These repeat two counters of PassStats as atomics, because the progress callback needs them
  // while the workers still run; the plain ones are read only after the join.
  std::atomic<uint64_t> filesSeen{0};
  std::atomic<uint64_t> scansSpared{0};
};

class Scanner {
 public:
  Scanner(const CacheService& cache, ChangeIndex& index, PassShared& shared, const AfterScanHook& afterScan,
          const EngineSlot& engine, ScanPolicy policy)
      : m_cache(cache), m_index(index), m_shared(shared), m_afterScan(afterScan), m_engine(engine, policy) {}

  void Run() {
    WorkItem item;
    while (m_shared.queue.Next(&item)) {
      if (item.folder) {
        ListFolder(item.path);
      } else {
        HandleFile(item.path);
      }
      // Done follows the handling, so a folder's entries are queued before the folder itself is
      // reported finished.
      m_shared.queue.Done();
      // The signal is looked at between items: a file already being scanned is finished and
      // recorded first.
      if (platform::StopSignals::Received() != 0) m_shared.queue.Stop();
    }
  }

  const PassStats& Stats() const { return m_stats; }

 private:
  // Only the first messages are kept, so a tree full of unreadable files does not fill memory; the
  // count goes on.
  void Problem(std::string message) {
    ++m_stats.problemCount;
    if (m_stats.problems.size() < kKeptProblems) m_stats.problems.push_back(std::move(message));
  }

  // A folder is one item of the shared queue, listed by whichever worker takes it, so a
  // tree is read by every thread at once (fts and std::filesystem read one folder after
  // another on one thread), and each name comes as the system's bytes (lossless UTF-16).
  void ListFolder(const std::u16string& folder) {
    const platform::Status listed = platform::ListFolder(folder, &m_entries);
    if (!listed.IsOk()) {
      ++m_stats.unreadableFolders;
      Problem("skipped folder " + Utf8(folder) + ": " + Reason(listed));
      return;
    }
    for (const platform::FolderEntry& entry : m_entries) {
      // Links are not followed, so one that points back up the tree cannot make the walk endless.
      if (entry.kind == platform::EntryKind::kOther) {
        ++m_stats.otherEntries;
        continue;
      }
      m_shared.queue.Push(WorkItem{JoinPath(folder, entry.name), entry.kind == platform::EntryKind::kFolder});
    }
  }

  // False, counted, when the file cannot be read as a regular file.
  bool OpenToScan(const std::u16string& path, platform::ScanFile* file) {
    const platform::Status opened = file->Open(path);
    if (opened.IsOk()) return true;
    if (opened.Code() == platform::StatusCode::kNotAFile) {
      ++m_stats.otherEntries;  // a link, FIFO or device in the file's place since the listing
    } else {
      ++m_stats.unreadableFiles;
      Problem("skipped file " + Utf8(path) + ": " + Reason(opened));
    }
    return false;
  }

  // A path longer than a key: scanned every time, never asked about.
  void ScanUncacheable(const std::u16string& path) {
    platform::ScanFile file;
    if (!OpenToScan(path, &file)) return;
    ++m_stats.filesSeen;
    m_shared.filesSeen.fetch_add(1, std::memory_order_relaxed);
    ++m_stats.pathsTooLong;
    // The result is dropped because there is no key to record it under, but the scan still counts
    // in the totals and the cost samples.
    Scan(path, file);
  }

  // The decision takes the token of the name; a scan reads the opened file, and its
  // verdict counts only when that file still has this token after the read.
  void HandleFile(const std::u16string& path) {
    if (path.size() > kMaxKeyChars) return ScanUncacheable(path);
    platform::FileInfo info;
    platform::FileToken token;
    const platform::Status examined = platform::GetFileInfo(path, &info, &token);
    if (!examined.IsOk()) {
      ++m_stats.unreadableFiles;
      Problem("skipped file " + Utf8(path) + ": " + Reason(examined));
      return;
    }
    if (info.kind != platform::EntryKind::kFile) {
      ++m_stats.otherEntries;
      return;
    }
    ++m_stats.filesSeen;
    m_shared.filesSeen.fetch_add(1, std::memory_order_relaxed);

    const ChangeIndex::Verdict known = m_index.Compare(path, token);
    if (known != ChangeIndex::Verdict::kSame) {
      ++(known == ChangeIndex::Verdict::kUnknown ? m_stats.newFiles : m_stats.changedFiles);
      // Whatever the cache holds for this key was not this content's verdict.
      if (m_cache.Call(kFnRemovePath, const_cast<char16_t*>(path.c_str()), nullptr) < 0) ++m_stats.callFailures;
    }

    RTS_FileRequest request;
    std::memset(&request, 0, sizeof(request));
    request.pszFullPath = path.c_str();
    request.uiFullPathLength = static_cast<uint32_t>(path.size());
    std::memset(&m_node, 0, sizeof(m_node));
    m_node.ulFileAttribute = info.attributes;
    m_node.ulFileIndexHigh = info.indexHigh;
    m_node.ulFileIndexLow = info.indexLow;
    if (m_cache.Call(kFnScanDecision, &request, &m_node) < 0) {
      ++m_stats.callFailures;
      platform::ScanFile file;
      if (OpenToScan(path, &file)) Scan(path, file);
      return;
    }
    ++m_stats.filesAsked;
    const bool valid = m_node.iCacheRC == RTS_STATE_VALID;
    const bool stale = valid && (m_node.ulFileIndexHigh != info.indexHigh || m_node.ulFileIndexLow != info.indexLow ||
                                 m_node.ulFileAttribute != info.attributes);
    if (m_node.bScanNeeded == 0 && !stale) {
      ++m_stats.scansSpared;
      m_stats.bytesSpared += info.size;
      m_shared.scansSpared.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    uint32_t scanCount = valid ? m_node.uiCountOfVirusScan : 0;
    if (stale) {
      ++m_stats.staleRecords;
      scanCount = 0;
      if (m_cache.Call(kFnRemovePath, const_cast<char16_t*>(path.c_str()), nullptr) < 0) ++m_stats.callFailures;
      m_node.iCacheRC = RTS_STATE_CALLER_NO_RECORD;
    }

    std::string limit;
    if (m_index.RecallNotJudged(path, token, &limit)) {
      // The same content under the same signatures and limits: a scan would say the same.
      ++m_stats.limitsReached;
      ++m_stats.limitsRecalled;
      Problem(Utf8(path) + ": not wholly judged, a limit was reached (" + limit +
              "): as in an earlier scan of this content under these signatures and limits, not scanned again");
      return;
    }

    platform::ScanFile file;
    if (!OpenToScan(path, &file)) return;
    const int64_t readStart = platform::FileTimeNowNs();
    const ScanResult result = Scan(path, file);
    if (result.readable && !Settled(path, file, token, readStart)) return;
    // A found file, a limit reached or an engine's error: not clean (unless the policy
    // counts it so), so the cache holds no verdict and the next pass scans it again.
    const bool clean = result.clean;
    m_node.bCacheResult = clean ? 1 : 0;
    m_node.ulFileAttribute = info.attributes;
    m_node.ulFileIndexHigh = info.indexHigh;
    m_node.ulFileIndexLow = info.indexLow;
    m_node.uiCountOfVirusScan = scanCount + 1;
    if (m_cache.Call(kFnRecordScanResult, &request, &m_node) < 0) ++m_stats.callFailures;
    if (!clean) {
      if (result.repeatable) {
        m_index.RememberNotJudged(path, token, result.name);
      } else {
        m_index.Forget(path);
      }
      return;
    }

    m_node.uiNumCrcEntries = result.entryCount;
    std::memcpy(m_node.CrcEntries, result.entries, sizeof(m_node.CrcEntries));
    const int32_t crc = m_cache.Call(kFnAddCrcEntries, &m_node, nullptr);
    if (crc >= 0) {
      ++m_stats.crcReported;
    } else if (crc == RTS_ERR_NOT_SUPPORTED) {
      ++m_stats.crcNotSupported;
    } else {
      ++m_stats.crcFailed;
    }
    m_index.Record(path, token, m_node.uiPathHash, CrcEntries{result.entryCount, result.entries});
  }

  // True when the content read is the file's as the token names it, for good: the
  // token did not move during the scan, and no later write can leave it as it is.
  // Otherwise the cache and the index hold nothing for the file, and it is scanned
  // again when next met.
  bool Settled(const std::u16string& path, const platform::ScanFile& file, const platform::FileToken& before,
               int64_t readStart) {
    platform::FileInfo infoAfter;
    platform::FileToken after;
    // The open file is asked, not its name, so the answer concerns the content that was read. A
    // failing Describe counts as a change during the scan.
    const bool same = file.Describe(&infoAfter, &after) && after == before;
    if (same && SettledBefore(before, readStart)) return true;
    ++(same ? m_stats.tooRecent : m_stats.changedInScan);
    // Both entries go, even when the cache held a record from before this scan; otherwise that
    // older verdict could be given for content nobody has judged.
    m_index.Forget(path);
    if (m_cache.Call(kFnRemovePath, const_cast<char16_t*>(path.c_str()), nullptr) < 0) ++m_stats.callFailures;
    return false;
  }

  ScanResult Scan(const std::u16string& path, platform::ScanFile& file) {
    // The first scans would otherwise measure the database's load as their own cost.
    m_engine.WaitForEngine();
    const int64_t start = platform::PerfCounter();
    ScanResult result = m_engine.Scan(file);
    if (m_afterScan) m_afterScan(path, result);
    const double seconds = platform::PerfElapsedMs(start, platform::PerfCounter()) / 1000.0;
    ++m_stats.scansRun;
    m_stats.scanSeconds += seconds;
    if (!result.readable) {
      ++m_stats.unreadableFiles;
      Problem("cannot scan " + Utf8(path) + ": " + Reason(result.failure));
      return result;
    }
    m_stats.bytesScanned += result.bytes;
    m_stats.cost.Add(result.bytes, seconds);
    switch (result.verdict) {
      case Verdict::kClean:
        break;
      case Verdict::kFound:
        ++m_stats.filesFound;
        m_stats.found.push_back(FoundFile{Utf8(path), result.name});
        break;
      case Verdict::kLimit:
        ++m_stats.limitsReached;
        Problem(Utf8(path) + ": not wholly judged, a limit was reached (" + result.name + ")" +
                (result.clean ? ": counted clean (--limit-is-clean)"
                 : result.repeatable && m_index.RemembersNotJudged()
                     ? ": not clean, scanned again once the content, signatures or limits change"
                     : ": not clean, scanned again next time"));
        break;
      case Verdict::kError:
        ++m_stats.scanErrors;
        Problem("cannot judge " + Utf8(path) + ": " + result.name +
                (result.clean ? ": counted clean (--error-is-clean)" : ": not clean, scanned again next time"));
        break;
    }
    return result;
  }

  const CacheService& m_cache;
  ChangeIndex& m_index;
  PassShared& m_shared;
  const AfterScanHook& m_afterScan;
  ScanEngine m_engine;
  PassStats m_stats;
  std::vector<platform::FolderEntry> m_entries;
  _tarn_rts_cachenode m_node;
};

}  // namespace

void PassStats::Merge(const PassStats& other) {
  filesSeen += other.filesSeen;
  filesAsked += other.filesAsked;
  scansRun += other.scansRun;
  scansSpared += other.scansSpared;
  staleRecords += other.staleRecords;
  newFiles += other.newFiles;
  changedFiles += other.changedFiles;
  changedInScan += other.changedInScan;
  tooRecent += other.tooRecent;
  pathsTooLong += other.pathsTooLong;
  unreadableFiles += other.unreadableFiles;
  unreadableFolders += other.unreadableFolders;
  filesFound += other.filesFound;
  limitsReached += other.limitsReached;
  limitsRecalled += other.limitsRecalled;
  scanErrors += other.scanErrors;
  found.insert(found.end(), other.found.begin(), other.found.end());
  otherEntries += other.otherEntries;
  callFailures += other.callFailures;
  crcReported += other.crcReported;
  crcNotSupported += other.crcNotSupported;
  crcFailed += other.crcFailed;
  bytesScanned += other.bytesScanned;
  bytesSpared += other.bytesSpared;
  scanSeconds += other.scanSeconds;
  wallSeconds += other.wallSeconds;
  cost.Merge(other.cost);
  for (const std::string& problem : other.problems) {
    if (problems.size() < kKeptProblems) problems.push_back(problem);
  }
  problemCount += other.problemCount;
}

PassStats ScanPass::Run(const std::vector<std::u16string>& roots,
                        const std::function<void(const PassProgress&)>& progress) {
  const int64_t start = platform::PerfCounter();
  PassShared shared;
  PassStats stats;
  for (const std::u16string& root : roots) {
    platform::FileInfo info;
    const platform::Status examined = platform::GetFileInfo(root, &info);
    if (!examined.IsOk()) {
      ++stats.unreadableFolders;
      ++stats.problemCount;
      stats.problems.push_back("skipped " + Utf8(root) + ": " + Reason(examined));
      continue;
    }
    shared.queue.Push(WorkItem{root, info.kind == platform::EntryKind::kFolder});
  }

  std::vector<std::unique_ptr<Scanner>> scanners;
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < m_threads; ++i)
    scanners.push_back(std::make_unique<Scanner>(m_cache, m_index, shared, m_afterScan, m_engine, m_policy));
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  unsigned running = m_threads;
  for (unsigned i = 0; i < m_threads; ++i) {
    threads.emplace_back([&, i] {
      scanners[i]->Run();
      std::lock_guard<std::mutex> guard(doneMutex);
      --running;
      doneSignal.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> lock(doneMutex);
    while (running != 0) {
      if (doneSignal.wait_for(lock, std::chrono::milliseconds(250), [&] { return running == 0; })) break;
      if (progress) {
        const PassProgress now{shared.filesSeen.load(), shared.scansSpared.load(),
                               platform::PerfElapsedMs(start, platform::PerfCounter()) / 1000.0};
        lock.unlock();
        progress(now);
        lock.lock();
      }
    }
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& scanner : scanners) stats.Merge(scanner->Stats());
  stats.wallSeconds = platform::PerfElapsedMs(start, platform::PerfCounter()) / 1000.0;
  return stats;
}

}  // namespace rtshost
