// Whether the threads that answer the kernel make progress, asked before each watchdog
// keep-alive: the service manager restarts a host that stops answering, which a main
// loop that only keeps its own time would hide. The reader must have come round since
// the last look (it does at least every 200 ms, idle or not), and the workers must have
// finished a scan since, unless none waits.
#pragma once

#include <cstdint>

namespace rtsonaccess {

class WorkerHealth {
 public:
  // readerRounds, scansDone: counters that only grow; queued: opens waiting for a worker.
  bool Progressing(uint64_t readerRounds, uint64_t scansDone, uint64_t queued);

 private:
  bool m_looked = false;
  uint64_t m_readerRounds = 0;
  uint64_t m_scansDone = 0;
};

}  // namespace rtsonaccess
