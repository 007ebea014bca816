// The processors this process may run on.
#pragma once

namespace platform {

// The CPUs in the process's affinity mask (what taskset or a cgroup's cpuset leaves
// it), at least 1: a thread per CPU here is one per CPU the process can use.
unsigned UsableCpuCount();

}  // namespace platform
