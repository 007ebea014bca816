#include "log_config.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "log_levels.h"
#include "tarnref/log.h"

namespace tarnref::detail {
namespace {

struct Override {
  std::mutex mutex;
  std::optional<LogLevels> levels;  // GUARDED_BY(mutex)
  // TARN_LOG_LEVEL as last parsed.
  std::string environmentText;  // GUARDED_BY(mutex)
  LogLevels environmentLevels;  // GUARDED_BY(mutex)
  bool environmentSet = false;  // GUARDED_BY(mutex)
};

// Never destroyed: records may still be logged from static destructors.
Override& TheOverride() {
  static Override* const state = new Override;
  return *state;
}

}  // namespace

uint32_t ConfiguredLogLevel(std::string_view moduleName) {
  Override& state = TheOverride();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.levels) return state.levels->LevelOf(moduleName);
  // Read at every call so that a changed environment applies at once; parsed again only
  // when its text changed. getenv is safe against concurrent getenv; tests change the
  // environment only while no other thread of the host runs.
  const char* configured = std::getenv("TARN_LOG_LEVEL");
  if (configured == nullptr) return 0;
  if (!state.environmentSet || std::strcmp(configured, state.environmentText.c_str()) != 0) {
    state.environmentText = configured;
    state.environmentLevels = LogLevels::Parse(state.environmentText);
    state.environmentSet = true;
  }
  return state.environmentLevels.LevelOf(moduleName);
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
