/*
 * Parses a log configuration, either one level for every module or name=level pairs split by
 * semicolons, and looks up a module's level in the result.
 */
#include "log_levels.h"

#include <cstddef>

namespace tarnref::detail {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Decimal digits only, within 32 bits.
std::optional<uint32_t> ParseLevel(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

LogLevels LogLevels::Parse(const std::string& configuration) {
  LogLevels levels;
  const std::string text = Trim(configuration);
  if (text.empty()) return levels;
  if (text.find('=') == std::string::npos) {
    // Text that is no valid number leaves the level unset, so every module gets 0.
    levels.m_everyModule = ParseLevel(text);
    return levels;
  }
  size_t start = 0;
  // "a=1;b=x; c = 3" sets a to 1 and c to 3 and skips b. A trailing semicolon only adds an empty
  // pair, which is skipped too.
  while (start <= text.size()) {
    size_t stop = text.find(';', start);
    if (stop == std::string::npos) stop = text.size();
    const std::string pair = text.substr(start, stop - start);
    const size_t equals = pair.find('=');
    if (equals != std::string::npos) {
      const std::string name = Trim(pair.substr(0, equals));
      const std::optional<uint32_t> level = ParseLevel(Trim(pair.substr(equals + 1)));
      // A repeated name takes its last valid level.
      if (!name.empty() && level) levels.m_modules[name] = *level;
    }
    start = stop + 1;
  }
  return levels;
}

uint32_t LogLevels::LevelOf(std::string_view moduleName) const {
  // Set only when the text had no '=', so it never competes with named modules.
  if (m_everyModule) return *m_everyModule;
  const auto found = m_modules.find(moduleName);
  return found == m_modules.end() ? 0 : found->second;
}

}  // namespace tarnref::detail
