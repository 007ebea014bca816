#include "environment.h"

#include <cstdlib>

namespace tarnref::detail {

std::optional<std::string> ReadEnvironment(const char* name) {
  // getenv is safe against concurrent getenv; tests change the environment only while
  // no other thread of the host runs.
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace tarnref::detail
