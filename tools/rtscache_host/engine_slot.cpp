/*
 * Publishes a scan engine from a loading thread to the threads that wait for it. What they share
 * sits in a State under one mutex, held by shared pointer so that a detached load can outlive the
 * slot. A generation number decides whose result counts: StartLoading and Replace each raise it,
 * and a load that finds it changed drops its engine.
 */
#include "rtscache_host/engine_slot.h"

#include <chrono>
#include <thread>

namespace rtshost {

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kJoinLoads = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature; the test is nested because a compiler without it could not
// parse a combined condition.
constexpr bool kJoinLoads = true;
#else
constexpr bool kJoinLoads = false;
#endif
#else
constexpr bool kJoinLoads = false;
#endif
}  // namespace

EngineSlot::EngineSlot() : m_state(std::make_shared<State>()) {}

EngineSlot::EngineSlot(std::shared_ptr<const Engine> engine) : EngineSlot() { Replace(std::move(engine)); }

void EngineSlot::StartLoading(Loader loader) {
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(m_state->mutex);
    // Cleared before the thread starts, so a Wait that follows StartLoading blocks instead of
    // returning the previous engine.
    m_state->done = false;
    generation = ++m_state->generation;
  }
  std::thread load([state = m_state, loader = std::move(loader), generation] {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    std::shared_ptr<const Engine> engine = loader(&error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::lock_guard<std::mutex> guard(state->mutex);
    // If this load began as generation 1 and Replace made it 2, the late engine is discarded;
    // Replace has already woken the waiters.
    if (state->generation != generation) return;
    state->engine = std::move(engine);
    state->error = state->engine ? std::string() : (error.empty() ? std::string("the engine did not load") : error);
    state->loadSeconds = seconds;
    state->done = true;
    state->loaded.notify_all();
  });
  if (kJoinLoads) {
    m_loads.push_back(std::move(load));
  } else {
    load.detach();
  }
}

bool EngineSlot::JoinsLoads() { return kJoinLoads; }

EngineSlot::~EngineSlot() {
  for (std::thread& load : m_loads) load.join();
}

std::shared_ptr<const Engine> EngineSlot::Wait(std::string* error) const {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  m_state->loaded.wait(lock, [this] { return m_state->done; });
  if (!m_state->engine && error != nullptr) *error = m_state->error;
  return m_state->engine;
}

bool EngineSlot::Done() const {
  std::lock_guard<std::mutex> guard(m_state->mutex);
  return m_state->done;
}

void EngineSlot::Replace(std::shared_ptr<const Engine> engine) {
  std::lock_guard<std::mutex> guard(m_state->mutex);
  ++m_state->generation;
  m_state->engine = std::move(engine);
  m_state->error.clear();
  m_state->done = true;
  m_state->loaded.notify_all();
}

double EngineSlot::LoadSeconds() const {
  std::lock_guard<std::mutex> guard(m_state->mutex);
  return m_state->loadSeconds;
}

}  // namespace rtshost
