// The process environment, read-only. Narrow texts are taken as UTF-8 (on Windows the
// variables the host reads hold ASCII paths and numbers in practice).
#pragma once

#include <optional>
#include <string>

namespace tarnref::detail {

// Nullopt when the variable is unset.
std::optional<std::string> ReadEnvironment(const char* name);

}  // namespace tarnref::detail
