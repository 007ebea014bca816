#include "rtscache_onaccess/worker_health.h"

namespace rtsonaccess {

bool WorkerHealth::Progressing(uint64_t readerRounds, uint64_t scansDone, uint64_t queued) {
  const bool first = !m_looked;
  const bool reader = first || readerRounds != m_readerRounds;
  const bool workers = first || queued == 0 || scansDone != m_scansDone;
  m_looked = true;
  m_readerRounds = readerRounds;
  m_scansDone = scansDone;
  return reader && workers;
}

}  // namespace rtsonaccess
