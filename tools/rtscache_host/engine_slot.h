// The engine a host scans with, loaded and compiled on a thread of its own while the
// plug-in already answers: a file that needs a scan waits for it, a file the cache spares
// never does. Each scan holds the engine it started with (a shared pointer), so a newer
// engine can take the slot while scans still run on the old one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtscache_host/engine.h"

namespace rtshost {

class EngineSlot {
 public:
  // Returns the loaded engine, or null with *error saying why it did not load.
  using Loader = std::function<std::shared_ptr<const Engine>(std::string* error)>;

  EngineSlot();
  // Ready at once.
  explicit EngineSlot(std::shared_ptr<const Engine> engine);
  ~EngineSlot();
  EngineSlot(const EngineSlot&) = delete;
  EngineSlot& operator=(const EngineSlot&) = delete;

  // Runs the loader on a thread of its own. The thread is not waited for: a run that
  // never needed a scan ends without paying for the rest of the load (the thread keeps
  // what it writes to alive). Built with AddressSanitizer, the slot's end waits for its
  // loads: libclamav keeps its allocations' addresses in pools of its own (mapped, not
  // allocated), which LeakSanitizer cannot read, so an engine alive at exit would read
  // as leaked, and an engine a load failed to free would go unseen.
  void StartLoading(Loader loader);
  // True where the slot's end waits for its loads (the AddressSanitizer build).
  static bool JoinsLoads();
  // The engine to scan with, once loaded; null with *error when the load failed.
  std::shared_ptr<const Engine> Wait(std::string* error) const;
  // True once the load is over (loaded or failed), without waiting.
  bool Done() const;
  // Takes the place of the engine (and of a load still running); scans already running
  // keep the one they hold.
  void Replace(std::shared_ptr<const Engine> engine);
  // Seconds the load took; 0 before it ended.
  double LoadSeconds() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable loaded;
    bool done = true;  // nothing to wait for until a load starts
    std::shared_ptr<const Engine> engine;
    std::string error = "no scan engine was loaded";
    double loadSeconds = 0;
    uint64_t generation = 0;  // a load writes its engine only while it is the latest
  };
  std::shared_ptr<State> m_state;
  std::vector<std::thread> m_loads;  // kept to be joined only where the build checks leaks
};

}  // namespace rtshost
