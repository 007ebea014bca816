// A host's end-of-run summary as one set of figures for both of its forms: each line
// carries its words for people and the figures it shows under their JSON keys, so the
// text and --json (and history.jsonl) never say different things.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace rtshost {

struct SummaryLine {
  std::string label;
  std::string text;
  nlohmann::json figures;  // an object: the line's figures, by JSON key
};

// The share of the files asked that the cache spared a scan, rounded down to four
// decimals (a run with one scan left does not show 1); 0 when none was asked.
double HitRate(uint64_t spared, uint64_t asked);

// "  label                text": the labels of a summary in one column.
void PrintSummaryLine(std::ostream& out, const std::string& label, const std::string& text);
// Each line so.
void PrintSummaryLines(std::ostream& out, const std::vector<SummaryLine>& lines);
// Every line's figures added to *summary (an object).
void AddSummaryFigures(const std::vector<SummaryLine>& lines, nlohmann::json* summary);

}  // namespace rtshost
