// Re-scan thresholds: the pattern-version difference allowed for a file's scan count.
#pragma once

#include <cstdint>
#include <string>

class VirusScanThresholdManager {
 public:
  VirusScanThresholdManager() = default;
};
