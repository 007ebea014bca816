#include "rtscache_host/summary_lines.h"

#include <cstdio>

namespace rtshost {

void PrintSummaryLines(std::ostream& out, const std::vector<SummaryLine>& lines) {
  for (const SummaryLine& line : lines) {
    char padded[32];
    std::snprintf(padded, sizeof(padded), "  %-20s ", line.label.c_str());
    out << padded << line.text << "\n";
  }
}

void AddSummaryFigures(const std::vector<SummaryLine>& lines, nlohmann::json* summary) {
  for (const SummaryLine& line : lines) {
    for (const auto& [key, value] : line.figures.items()) (*summary)[key] = value;
  }
}

}  // namespace rtshost
