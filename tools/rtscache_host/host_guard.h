// What a run checks and holds before it writes anything: the folders that hold what the
// cache trusts may be written by nobody else (else anyone could plant verdicts, or a
// link that turns the host's writes into writes elsewhere), and one host at a time
// writes the cache file (two saving at once would leave a torn one).
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/file_lock.h"
#include "rtscache_host/host_layout.h"
#include "rtscache_host/host_options.h"

namespace rtshost {

// kExitOk, or kExitUntrustedFolder with a message naming the first folder that fails
// (the working folder, the installation folder with backup/30004/, the pattern, dump
// and statistics folders) and the fix.
int CheckLayoutTrust(const HostLayout& layout, std::ostream& err);

// The lock file beside the cache file.
std::u16string CacheLockFile(const HostLayout& layout);

// With the lock held: removes the temporary files (<name>.<pid>-<n>.tmp) that a save of
// a process no longer running left in the cache file's, working, dump and statistics
// folders, and says how many on err. A running writer's files are left alone.
void RemoveAbandonedTemporaries(const HostLayout& layout, const char* program, std::ostream& err);

// Holds the cache file's lock for its lifetime: from before the plug-in loads the file
// to after its last save.
class CacheFileLock {
 public:
  // kExitOk once held. Held by another host: kExitLocked with a message naming it, or,
  // with wait, a note on out and the wait. kExitWorkFolder when the lock file cannot be
  // opened.
  int Take(const HostLayout& layout, bool wait, std::ostream& out, std::ostream& err);

 private:
  platform::FileLock m_lock;
};

}  // namespace rtshost
