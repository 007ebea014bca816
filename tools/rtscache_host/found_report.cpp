/*
 * Formats found files as text or JSON, copying path and signature name unchanged; an empty list
 * gives [], not null.
 */
#include "rtscache_host/found_report.h"

#include <nlohmann/json.hpp>

namespace rtshost {

std::string FoundLine(const FoundFile& found) { return found.path + ": " + found.name + " FOUND"; }

nlohmann::json FoundJson(const std::vector<FoundFile>& found) {
  nlohmann::json list = nlohmann::json::array();
  for (const FoundFile& file : found) list.push_back({{"path", file.path}, {"name", file.name}});
  return list;
}

}  // namespace rtshost
