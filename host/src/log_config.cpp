#include "log_config.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "log_levels.h"
#include "tarnref/log.h"

namespace tarnref::detail {
namespace {

// The level configurations in force, published whole so that the level test — run
// before every message of the plug-in, on its scan path too — takes no lock and
// allocates nothing. Every configuration ever published is kept: a reader may still
// be inside one, and tests publish only a few hundred.
struct Levels {
  std::atomic<const LogLevels*> override{nullptr};
  std::atomic<const LogLevels*> environment{nullptr};  // TARN_LOG_LEVEL, read at first use
  std::mutex mutex;
  std::vector<std::unique_ptr<const LogLevels>> published;  // GUARDED_BY(mutex)

  const LogLevels* Keep(LogLevels levels) {
    std::lock_guard<std::mutex> lock(mutex);
    published.push_back(std::make_unique<const LogLevels>(std::move(levels)));
    return published.back().get();
  }
};

// Never destroyed: records may still be logged from static destructors.
Levels& TheLevels() {
  static Levels* const state = new Levels;
  return *state;
}

const LogLevels* EnvironmentLevels(Levels& state) {
  const LogLevels* levels = state.environment.load(std::memory_order_acquire);
  if (levels != nullptr) return levels;
  // getenv is safe against concurrent getenv; tests change the environment only while
  // no other thread of the host runs.
  const char* configured = std::getenv("TARN_LOG_LEVEL");
  levels = state.Keep(configured == nullptr ? LogLevels() : LogLevels::Parse(configured));
  state.environment.store(levels, std::memory_order_release);
  return levels;
}

}  // namespace

uint32_t ConfiguredLogLevel(std::string_view moduleName) {
  Levels& state = TheLevels();
  if (const LogLevels* levels = state.override.load(std::memory_order_acquire)) return levels->LevelOf(moduleName);
  return EnvironmentLevels(state)->LevelOf(moduleName);
}

void ForgetEnvironmentLevels() { TheLevels().environment.store(nullptr, std::memory_order_release); }

}  // namespace tarnref::detail

namespace tarnref {

void SetLogLevels(const std::string& configuration) {
  detail::Levels& state = detail::TheLevels();
  state.override.store(state.Keep(detail::LogLevels::Parse(configuration)), std::memory_order_release);
}

void ClearLogLevels() { detail::TheLevels().override.store(nullptr, std::memory_order_release); }

}  // namespace tarnref
