// The pattern-version history and its lock-free distance look-up.
#include "pluggable/history/historical_ver_manager.h"

#include <algorithm>

#include "common/log/log_record.h"

namespace {

constexpr char16_t kLogSource[] = u"HistoricalVerManager";
// Cannot clash with a real distance, which is at most the history's size minus 1.
constexpr uint32_t kNotInHistory = 0xFFFFFFFFu;
constexpr uint32_t kFirstTableSlots = 16;

// Releases the lock on every way out of a scope; in the getters that is after the return value has
// been copied.
class CLockHold {
 public:
  explicit CLockHold(platform::Lock& lock) : m_lock(lock) { m_lock.Enter(); }
  ~CLockHold() { m_lock.Leave(); }
  CLockHold(const CLockHold&) = delete;
  CLockHold& operator=(const CLockHold&) = delete;

 private:
  platform::Lock& m_lock;
};

// With the version in the high half, plain integer order sorts by version first and distance
// second: version 5 at distance 2 is 0x0000000500000002.
constexpr uint64_t Pack(uint32_t version, uint32_t distance) {
  return (static_cast<uint64_t>(version) << 32) | distance;
}

}  // namespace

HistoricalVerManager::DiffTable::DiffTable(uint32_t slotCount)
    : uiSlots(slotCount), entries(new std::atomic<uint64_t>[slotCount]) {
  // A reader may pair a new table with the previous count for a moment; it then reads zeros rather
  // than indeterminate values, and the sequence check discards the result.
  for (uint32_t i = 0; i < slotCount; ++i) entries[i].store(0, std::memory_order_relaxed);
}

HistoricalVerManager::HistoricalVerManager() = default;

HistoricalVerManager::~HistoricalVerManager() = default;

void HistoricalVerManager::AddVer(uint32_t version) {
  RTS_LOG(2, "Attempt to HistoricalVerManager::AddVer(", version, ")");
  {
    CLockHold hold(m_lock);
    while (!m_versions.empty() && m_versions.size() >= m_uiCapacity) m_versions.pop_front();
    // With capacity 3 and 7, 8, 9 held, adding 10 leaves 8, 9, 10. A repeated version is appended
    // again and takes a place of its own.
    m_versions.push_back(version);
    PublishLocked();
  }
  RTS_LOG(2, "HistoricalVerManager::AddVer(", version, ")");
}

void HistoricalVerManager::SetCapacity(uint32_t capacity) {
  {
    CLockHold hold(m_lock);
    m_uiCapacity = capacity;
    // Raising the capacity changes no version, so nothing is republished. Dropping old ones leaves
    // the other distances unchanged, as they count from the newest end.
    if (m_versions.size() > capacity) {
      while (m_versions.size() > capacity) m_versions.pop_front();
      PublishLocked();
    }
  }
  RTS_LOG(2, "HistoricalVerManager::SetCapacity(", capacity, ")");
}

uint32_t HistoricalVerManager::GetCapacity() const {
  CLockHold hold(m_lock);
  return m_uiCapacity;
}

void HistoricalVerManager::Clear() {
  CLockHold hold(m_lock);
  m_versions.clear();
  PublishLocked();
}

std::vector<uint32_t> HistoricalVerManager::GetVersions() const {
  CLockHold hold(m_lock);
  return std::vector<uint32_t>(m_versions.begin(), m_versions.end());
}

bool HistoricalVerManager::IsEmpty() const {
  CLockHold hold(m_lock);
  return m_versions.empty();
}

// Sorting and allocation are finished before m_seq is touched, so readers retry only during the
// short run of stores, and an allocation that throws leaves the previous publication intact.
void HistoricalVerManager::PublishLocked() {
  // The distance of a version counts from its newest occurrence.
  const size_t n = m_versions.size();
  std::vector<uint64_t> sorted;
  sorted.reserve(n);
  for (size_t i = 0; i < n; ++i) sorted.push_back(Pack(m_versions[i], static_cast<uint32_t>(n - 1 - i)));
  // By version, then by distance: the first of equal versions is the newest occurrence.
  std::sort(sorted.begin(), sorted.end());
  // For the history 5, 7, 5 the distances are 2, 1, 0; sorting gives (5,0), (5,2), (7,1), and this
  // leaves (5,0), (7,1).
  sorted.erase(std::unique(sorted.begin(), sorted.end(), [](uint64_t a, uint64_t b) { return (a >> 32) == (b >> 32); }),
               sorted.end());
  const uint32_t count = static_cast<uint32_t>(sorted.size());

  DiffTable* table = m_pVerDiffs.load(std::memory_order_relaxed);
  if (table == nullptr || table->uiSlots < count) {
    // Doubles until the entries fit: 40 entries starting from 16 slots give 64. Above 0x7FFFFFFF
    // doubling would wrap, so the exact count is used.
    uint32_t slots = table == nullptr ? kFirstTableSlots : table->uiSlots;
    while (slots < count) slots = slots > 0x7FFFFFFFu ? count : slots * 2;
    m_tables.push_back(std::make_unique<DiffTable>(slots));
    table = m_tables.back().get();
  }

  const uint64_t seq = m_seq.load(std::memory_order_relaxed);
  // An odd value marks a rebuild in progress. The fence after it ensures that a reader which picks
  // up any of the new values also finds m_seq changed at its second look.
  m_seq.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  m_pVerDiffs.store(table, std::memory_order_release);
  // Slots past the count keep old entries; the count keeps readers away from them.
  for (uint32_t i = 0; i < count; ++i) table->entries[i].store(sorted[i], std::memory_order_relaxed);
  m_uiDiffCount.store(count, std::memory_order_relaxed);
  // An empty history and a newest version of 0 look alike here; IsEmpty tells them apart.
  m_uiLatest.store(n == 0 ? 0 : m_versions.back(), std::memory_order_relaxed);
  // Even again: the release order makes all the stores above visible to a reader that loads this
  // value.
  m_seq.store(seq + 2, std::memory_order_release);
}

uint32_t HistoricalVerManager::GetLatestVer() const {
  for (;;) {
    const uint64_t before = m_seq.load(std::memory_order_acquire);
    const uint32_t latest = m_uiLatest.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // Accepts the value only if no rebuild was running at the start and none has begun since;
    // otherwise it reads again.
    if ((before & 1) == 0 && m_seq.load(std::memory_order_relaxed) == before) return latest;
  }
}

uint32_t HistoricalVerManager::GetVerDiff(uint32_t version) const {
  for (;;) {
    const uint64_t before = m_seq.load(std::memory_order_acquire);
    uint32_t result = kNotInHistory;
    if ((before & 1) == 0) {
      const DiffTable* table = m_pVerDiffs.load(std::memory_order_acquire);
      // A table and count of different publications are caught by the sequence check;
      // the bound keeps such a torn read inside the table meanwhile.
      const uint32_t count =
          table == nullptr ? 0 : std::min(m_uiDiffCount.load(std::memory_order_relaxed), table->uiSlots);
      uint32_t lo = 0;
      uint32_t hi = count;
      // Binary search over versions in [lo, hi). With (5,0), (7,1) a search for 7 hits at mid 1
      // and returns 1; a search for 6 sets hi to 1, then lo to 1, and ends as not in the history.
      while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint64_t entry = table->entries[mid].load(std::memory_order_relaxed);
        const uint32_t entryVersion = static_cast<uint32_t>(entry >> 32);
        if (entryVersion == version) {
          // The cast keeps the low half, the distance.
          result = static_cast<uint32_t>(entry);
          break;
        }
        if (entryVersion < version) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
    }
    // Keeps the table reads ahead of the second load of m_seq; without it a mixed read could pass
    // the check.
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && m_seq.load(std::memory_order_relaxed) == before) return result;
  }
}
