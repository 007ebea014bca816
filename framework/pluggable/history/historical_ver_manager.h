// The bounded, ordered history of the pattern versions the service has seen: it tells
// how many pattern releases ago a version was.
//
// Thread safety: the changing operations (AddVer, SetCapacity, Clear) and GetVersions /
// GetCapacity serialise on a lock of the manager. GetVerDiff and GetLatestVer run on
// every scan decision and take no lock: they read a sorted table of (version, distance)
// pairs under a sequence counter, so that a reader retries instead of seeing a table
// half rebuilt, and they allocate nothing. Tables that a writer outgrew stay allocated
// until the manager is destroyed, because a reader may still be inside one; they grow
// geometrically, so together they hold at most about twice the largest history.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/lock.h"

class HistoricalVerManager {
 public:
  HistoricalVerManager();
  ~HistoricalVerManager();
  HistoricalVerManager(const HistoricalVerManager&) = delete;
  HistoricalVerManager& operator=(const HistoricalVerManager&) = delete;

  // Appends as newest, dropping the oldest first when full.
  void AddVer(uint32_t version);
  // 1 or more; drops the oldest versions until the history fits.
  void SetCapacity(uint32_t capacity);
  uint32_t GetCapacity() const;
  // The newest version, 0 when empty.
  uint32_t GetLatestVer() const;
  bool IsEmpty() const;
  // Releases since the version (0 for the newest); 0xFFFFFFFF when not in the history.
  uint32_t GetVerDiff(uint32_t version) const;
  void Clear();
  // Oldest to newest.
  std::vector<uint32_t> GetVersions() const;

 private:
  // One published distance table: (version << 32 | distance), sorted by version.
  struct DiffTable {
    explicit DiffTable(uint32_t slotCount);
    const uint32_t uiSlots;
    std::unique_ptr<std::atomic<uint64_t>[]> entries;
  };

  // REQUIRES: m_lock held. Republishes the distance table from m_versions.
  void PublishLocked();

  mutable platform::Lock m_lock;
  std::deque<uint32_t> m_versions;  // GUARDED_BY(m_lock); oldest at the front
  uint32_t m_uiCapacity = 15;       // GUARDED_BY(m_lock)

  // Written only under m_lock; read by anyone between two equal even values of m_seq.
  std::atomic<uint64_t> m_seq{0};
  std::atomic<DiffTable*> m_pVerDiffs{nullptr};
  std::atomic<uint32_t> m_uiDiffCount{0};
  std::atomic<uint32_t> m_uiLatest{0};
  std::vector<std::unique_ptr<DiffTable>> m_tables;  // GUARDED_BY(m_lock); every table ever published
};
