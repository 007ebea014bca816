// A parsed level configuration (syntax in tarnref/log.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarnref::detail {

class LogLevels {
 public:
  static LogLevels Parse(const std::string& configuration);

  // moduleName in UTF-8; names compare exactly. Allocates nothing.
  uint32_t LevelOf(std::string_view moduleName) const;

 private:
  std::optional<uint32_t> m_everyModule;
  std::map<std::string, uint32_t, std::less<>> m_modules;
};

}  // namespace tarnref::detail
