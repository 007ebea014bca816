// What a scan costs, as a straight line over the file's size fitted to measured scans:
// the estimate of the time that spared scans would have taken.
#pragma once

#include <cstdint>
#include <string>

namespace rtshost {

struct ScanCostModel {
  double secondsPerFile = 0;
  double secondsPerByte = 0;
  double Estimate(uint64_t files, uint64_t bytes) const {
    return secondsPerFile * static_cast<double>(files) + secondsPerByte * static_cast<double>(bytes);
  }
};

// Sums of the measured scans (size in bytes, time in seconds).
class ScanCostSamples {
 public:
  void Add(uint64_t bytes, double seconds);
  void Merge(const ScanCostSamples& other);
  uint64_t Count() const { return static_cast<uint64_t>(m_n); }
  // Least squares, kept to non-negative costs; all zero without samples.
  ScanCostModel Fit() const;

  // One line of text, for the next run when it scans too little to measure.
  std::string Serialize() const;
  bool Parse(const std::string& text);

 private:
  double m_n = 0;
  double m_sumX = 0;
  double m_sumY = 0;
  double m_sumXX = 0;
  double m_sumXY = 0;
};

}  // namespace rtshost
