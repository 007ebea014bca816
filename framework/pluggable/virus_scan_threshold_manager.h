// Re-scan thresholds: the pattern-version difference allowed for a file's scan count.
//
// A threshold text "C1, D1; C2, D2; ...; -1, Dn" defines a table indexed by scan count:
// counts up to C1 allow D1, up to C2 allow D2, and so on; counts beyond the table take
// its last entry. The table is held as its runs (the last count of each run and its
// difference) rather than one entry per count: the answers are the same for every
// count, and a text with counts near 2^31 needs no more memory than its pairs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/lock.h"

class VirusScanThresholdManager {
 public:
  explicit VirusScanThresholdManager(std::u16string defaultThresholds);
  VirusScanThresholdManager(const VirusScanThresholdManager&) = delete;
  VirusScanThresholdManager& operator=(const VirusScanThresholdManager&) = delete;

  // True when the text was valid and is installed; false when it was invalid and the
  // default text was installed instead.
  bool AddThresholdsWithString(const std::u16string& text);
  void LoadDefaultThresholds();

  // The allowed difference for a scan count; 0 while no table is installed.
  uint32_t GetAllowedVerDiff(uint32_t scanCount) const;
  // The table's last entry (the difference allowed for the highest counts); 0 while
  // no table is installed. The history must hold one version more than this.
  uint32_t GetLastAllowedVerDiff() const;
  // The number of entries of the table (one per scan count up to the last pair's);
  // 0 while no table is installed.
  uint32_t GetThresholdCount() const;

 private:
  struct Run {
    uint32_t uiLastCount;  // 0xFFFFFFFF for the catch-all pair "-1"
    uint32_t uiVerDiff;
  };
  // The runs of a valid text, in order; false for an invalid text.
  static bool ParseThresholds(const std::u16string& text, std::vector<Run>* runs);
  static uint32_t EntryCount(const std::vector<Run>& runs);

  mutable platform::Lock m_mutex;
  const std::u16string m_strDefaultThresholds;
  std::vector<Run> m_runs RTS_GUARDED_BY(m_mutex);  // empty until a text is installed
  uint32_t m_uiThresholdCount RTS_GUARDED_BY(m_mutex) = 0;
};
