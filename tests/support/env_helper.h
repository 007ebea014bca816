// Portable environment changes for tests: setenv is not on Windows.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "tarnref/log.h"

namespace hosttest {

inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());  // an empty value removes the variable there
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

inline std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Sets (or, with nullopt, removes) a variable for the scope and restores it after; the
// logging library reads its variables again after each change.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name), m_saved(GetEnv(name)) {
    Apply(value);
  }
  ~ScopedEnv() { Apply(m_saved); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value)
      SetEnv(m_name, *value);
    else
      UnsetEnv(m_name);
    tarnref::ReloadLogSettings();
  }

  const char* m_name;
  std::optional<std::string> m_saved;
};

}  // namespace hosttest
