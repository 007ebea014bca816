#include "bench_main.h"

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  rtsbench::ReleaseBenchmarkState();
  benchmark::Shutdown();
  // Outside a test, an assertion of the plug-in host (a plug-in that did not start, or
  // did not stop) is recorded as the program's own result.
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "a check of the plug-in host failed (above): the figures are not valid\n");
    return 1;
  }
  return 0;
}
