// A parsed level configuration (syntax in tarnref/log.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tarnref::detail {

class LogLevels {
 public:
  static LogLevels Parse(const std::string& configuration);

  // moduleName in UTF-8; names compare exactly.
  uint32_t LevelOf(const std::string& moduleName) const;

 private:
  std::optional<uint32_t> m_everyModule;
  std::map<std::string, uint32_t> m_modules;
};

}  // namespace tarnref::detail
