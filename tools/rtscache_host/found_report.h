// What both hosts say of a found file: a line as clamscan prints it, and the list for
// their JSON summaries and state files.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace rtshost {

struct FoundFile {
  std::string path;  // as the host prints paths
  std::string name;  // the signature's
};

// "PATH: NAME FOUND"
std::string FoundLine(const FoundFile& found);

// [{"path": ..., "name": ...}, ...]
nlohmann::json FoundJson(const std::vector<FoundFile>& found);

}  // namespace rtshost
