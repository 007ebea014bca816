/*
 * Fits a scan's time as a fixed cost per file plus a cost per byte. Only five running sums are
 * kept, so samples from several threads or an earlier run can be merged without storing single
 * scans; Fit works from the sums alone.
 */
#include "rtscache_host/scan_cost.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace rtshost {

namespace {
constexpr char kTag[] = "rtscache-host-scan-cost-1";
}  // namespace

void ScanCostSamples::Add(uint64_t bytes, double seconds) {
  const double x = static_cast<double>(bytes);
  m_n += 1;
  m_sumX += x;
  m_sumY += seconds;
  m_sumXX += x * x;
  m_sumXY += x * seconds;
}

void ScanCostSamples::Merge(const ScanCostSamples& other) {
  m_n += other.m_n;
  m_sumX += other.m_sumX;
  m_sumY += other.m_sumY;
  m_sumXX += other.m_sumXX;
  m_sumXY += other.m_sumXY;
}

ScanCostModel ScanCostSamples::Fit() const {
  ScanCostModel model;
  if (m_n < 1) return model;
  const double mean = m_sumY / m_n;
  const double spread = m_n * m_sumXX - m_sumX * m_sumX;
  // All files of one size (or one file): the mean cost per file is all there is.
  if (m_n < 2 || spread <= 1e-9 * m_n * m_sumXX) {
    model.secondsPerFile = mean;
    return model;
  }
  // Scans of 100 bytes in 2 s and 300 bytes in 4 s give a spread of 40000, 0.01 s per byte and 1 s
  // per file.
  double perByte = (m_n * m_sumXY - m_sumX * m_sumY) / spread;
  double perFile = (m_sumY - perByte * m_sumX) / m_n;
  // A negative slope falls back to the mean per file; a negative fixed cost is set to 0 and the
  // line refitted through the origin.
  if (perByte < 0) {
    perByte = 0;
    perFile = mean;
  } else if (perFile < 0) {
    perFile = 0;
    perByte = m_sumXX > 0 ? m_sumXY / m_sumXX : 0;
  }
  model.secondsPerFile = perFile;
  model.secondsPerByte = perByte;
  return model;
}

std::string ScanCostSamples::Serialize() const {
  char line[256];
  // Seventeen significant digits bring a double back exactly.
  std::snprintf(line, sizeof(line), "%s %.17g %.17g %.17g %.17g %.17g\n", kTag, m_n, m_sumX, m_sumY, m_sumXX, m_sumXY);
  return line;
}

bool ScanCostSamples::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string tag;
  ScanCostSamples read;
  in >> tag >> read.m_n >> read.m_sumX >> read.m_sumY >> read.m_sumXX >> read.m_sumXY;
  // The negated comparison also refuses NaN; a refused text leaves the current sums untouched.
  if (!in || tag != kTag || !(read.m_n >= 0) || !std::isfinite(read.m_sumXX)) return false;
  *this = read;
  return true;
}

}  // namespace rtshost
