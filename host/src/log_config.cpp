#include "log_config.h"

#include <mutex>
#include <optional>

#include "environment.h"
#include "log_levels.h"
#include "tarnref/log.h"

namespace tarnref::detail {
namespace {

struct Override {
  std::mutex mutex;
  std::optional<LogLevels> levels;  // GUARDED_BY(mutex)
};

// Never destroyed: records may still be logged from static destructors.
Override& TheOverride() {
  static Override* const state = new Override;
  return *state;
}

}  // namespace

uint32_t ConfiguredLogLevel(const std::string& moduleName) {
  {
    Override& state = TheOverride();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.levels) return state.levels->LevelOf(moduleName);
  }
  // Parsed at every call: the text is short, and a test's change applies at once.
  const std::optional<std::string> configured = ReadEnvironment("TARN_LOG_LEVEL");
  if (!configured) return 0;
  return LogLevels::Parse(*configured).LevelOf(moduleName);
}

}  // namespace tarnref::detail

namespace tarnref {

void SetLogLevels(const std::string& configuration) {
  detail::LogLevels parsed = detail::LogLevels::Parse(configuration);
  detail::Override& state = detail::TheOverride();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.levels = std::move(parsed);
}

void ClearLogLevels() {
  detail::Override& state = detail::TheOverride();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.levels.reset();
}

}  // namespace tarnref
