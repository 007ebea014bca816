# The fuzz build: everything with AddressSanitizer and UBSan (the address build of the
# top-level file) plus libFuzzer's coverage instrumentation, so that the libraries the
# targets link guide the fuzzer; only the targets link libFuzzer itself.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "RTS_BUILD_FUZZ needs clang (-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)")
endif()
if(NOT RTS_SANITIZE STREQUAL "" AND NOT RTS_SANITIZE STREQUAL "address")
  message(FATAL_ERROR "RTS_BUILD_FUZZ brings AddressSanitizer; RTS_SANITIZE=${RTS_SANITIZE} does not combine with it")
endif()
set(RTS_SANITIZE address)
# -O1: the address build compiles without optimisation, which halves a fuzzer's speed.
add_compile_options(-fsanitize=fuzzer-no-link -O1)
enable_testing()
