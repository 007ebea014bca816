#include "rtscache_host/engine_slot.h"

#include <chrono>

namespace rtshost {

EngineSlot::EngineSlot(std::shared_ptr<const Engine> engine) : m_done(true), m_engine(std::move(engine)) {}

EngineSlot::~EngineSlot() {
  if (m_thread.joinable()) m_thread.join();
}

void EngineSlot::StartLoading(Loader loader) {
  if (m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_done = false;
  }
  m_thread = std::thread([this, loader = std::move(loader)] {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    std::shared_ptr<const Engine> engine = loader(&error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_engine = std::move(engine);
    m_error = m_engine ? std::string() : (error.empty() ? std::string("the engine did not load") : error);
    m_loadSeconds = seconds;
    m_done = true;
    m_loaded.notify_all();
  });
}

std::shared_ptr<const Engine> EngineSlot::Wait(std::string* error) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_loaded.wait(lock, [this] { return m_done; });
  if (!m_engine && error != nullptr) *error = m_error;
  return m_engine;
}

bool EngineSlot::Done() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_done;
}

void EngineSlot::Replace(std::shared_ptr<const Engine> engine) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_engine = std::move(engine);
  m_error.clear();
  m_done = true;
  m_loaded.notify_all();
}

double EngineSlot::LoadSeconds() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_loadSeconds;
}

}  // namespace rtshost
