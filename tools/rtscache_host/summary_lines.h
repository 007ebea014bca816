// A host's end-of-run summary as one set of figures for both of its forms: each line
// carries its words for people and the figures it shows under their JSON keys, so the
// text and --json (and history.jsonl) never say different things.
#pragma once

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

// "  label                text" per line.
void PrintSummaryLines(std::ostream& out, const std::vector<SummaryLine>& lines);
// Every line's figures added to *summary (an object).
void AddSummaryFigures(const std::vector<SummaryLine>& lines, nlohmann::json* summary);

}  // namespace rtshost
