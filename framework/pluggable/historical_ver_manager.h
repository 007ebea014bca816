// The bounded, ordered history of the pattern versions the service has seen: it tells
// how many pattern releases ago a version was.
#pragma once

#include <cstdint>
#include <vector>

class HistoricalVerManager {
 public:
  HistoricalVerManager() = default;

  // Appends as newest, dropping the oldest first when full.
  void AddVer(uint32_t version);
  // 1 or more; drops the oldest versions until the history fits.
  void SetCapacity(uint32_t capacity);
  uint32_t GetCapacity() const;
  // The newest version, 0 when empty.
  uint32_t GetLatestVer() const;
  // Releases since the version (0 for the newest); 0xFFFFFFFF when not in the history.
  uint32_t GetVerDiff(uint32_t version) const;
  void Clear();
  // Oldest to newest.
  std::vector<uint32_t> GetVersions() const;
};
