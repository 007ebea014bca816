/*
 * Turns a run's summary lines into aligned text and merges their figures into one JSON object,
 * where a later line's figure replaces an earlier one under the same key.
 */
#include "rtscache_host/summary_lines.h"

#include <cmath>
#include <cstdio>

namespace rtshost {

double HitRate(uint64_t spared, uint64_t asked) {
  if (asked == 0) return 0.0;
  return std::floor(static_cast<double>(spared) / static_cast<double>(asked) * 10000) / 10000;
}

void PrintSummaryLine(std::ostream& out, const std::string& label, const std::string& text) {
  char padded[32];
  // A label over 20 characters pushes its text to the right; snprintf cuts one over 28 rather than
  // overrun the buffer.
  std::snprintf(padded, sizeof(padded), "  %-20s ", label.c_str());
  out << padded << text << "\n";
}

void PrintSummaryLines(std::ostream& out, const std::vector<SummaryLine>& lines) {
  for (const SummaryLine& line : lines) PrintSummaryLine(out, line.label, line.text);
}

void AddSummaryFigures(const std::vector<SummaryLine>& lines, nlohmann::json* summary) {
  for (const SummaryLine& line : lines) {
    for (const auto& [key, value] : line.figures.items()) (*summary)[key] = value;
  }
}

}  // namespace rtshost
