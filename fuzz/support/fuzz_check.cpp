/*
 * Prints the failed condition and its place, then aborts so that the fuzzer keeps the input.
 */
#include "support/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace rtsfuzz {

void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: expectation failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace rtsfuzz
