// The main of the benchmark programs that start the plug-in: runs the benchmarks, then
// has the program release what they hold (every started plug-in stopped and unloaded,
// its installation folder removed) before the process ends, and fails the run when
// the plug-in host reported a failure (its checks are gtest assertions).
#pragma once

namespace rtsbench {

// Defined by each program that links bench_main.cpp: releases whatever its benchmarks
// keep between runs.
void ReleaseBenchmarkState();

}  // namespace rtsbench
