// The engine a host scans with, loaded and compiled on a thread of its own while the
// plug-in already answers: a file that needs a scan waits for it, a file the cache spares
// never does. Each scan holds the engine it started with (a shared pointer), so a newer
// engine can take the slot while scans still run on the old one.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "rtscache_host/engine.h"

namespace rtshost {

class EngineSlot {
 public:
  // Returns the loaded engine, or null with *error saying why it did not load.
  using Loader = std::function<std::shared_ptr<const Engine>(std::string* error)>;

  EngineSlot() = default;
  // Ready at once.
  explicit EngineSlot(std::shared_ptr<const Engine> engine);
  ~EngineSlot();
  EngineSlot(const EngineSlot&) = delete;
  EngineSlot& operator=(const EngineSlot&) = delete;

  // Runs the loader on a thread of its own; at most once.
  void StartLoading(Loader loader);
  // The engine to scan with, once loaded; null with *error when the load failed.
  std::shared_ptr<const Engine> Wait(std::string* error) const;
  // True once the load is over (loaded or failed), without waiting.
  bool Done() const;
  // Takes the place of the engine; scans already running keep the one they hold.
  void Replace(std::shared_ptr<const Engine> engine);
  // Seconds the load took; 0 before it ended.
  double LoadSeconds() const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_loaded;
  bool m_done = true;  // nothing to wait for until a load starts
  std::shared_ptr<const Engine> m_engine;
  std::string m_error = "no scan engine was loaded";
  double m_loadSeconds = 0;
  std::thread m_thread;
};

}  // namespace rtshost
