// A failed expectation of a fuzz target: the input is reported as a crash.
#pragma once

namespace rtsfuzz {

[[noreturn]] void Fail(const char* file, int line, const char* what);

}  // namespace rtsfuzz

#define FUZZ_CHECK(condition)                                          \
  do {                                                                 \
    if (!(condition)) ::rtsfuzz::Fail(__FILE__, __LINE__, #condition); \
  } while (false)
