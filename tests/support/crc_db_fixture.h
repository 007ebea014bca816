// Helpers for tests of the database layer and the CRC index: failing one SQLite call
// through the entry-point table, holding the library.
#pragma once

#include <gtest/gtest.h>

#include "pluggable/crcindex/db_interfaces.h"
#include "pluggable/crcindex/sqlite_library.h"

namespace crctest {

// While it exists, the nth call from now (1 = the next one) of one entry point of the
// table returns result instead of calling SQLite. REQUIRES: the library loaded, no other
// thread in the layer. For example CallFault<&SqliteApiRoutines::reset>.
template <auto Entry>
class CallFault;

template <typename... Args, int (*SqliteApiRoutines::*Entry)(Args...)>
class CallFault<Entry> {
 public:
  CallFault(int nth, int result) {
    SqliteApiRoutines* api = SqliteApi();
    EXPECT_NE(api, nullptr);
    if (api == nullptr) return;
    s_original = api->*Entry;
    s_countdown = nth;
    s_result = result;
    api->*Entry = &Call;
  }
  ~CallFault() {
    SqliteApiRoutines* api = SqliteApi();
    if (api != nullptr && s_original != nullptr) api->*Entry = s_original;
    s_original = nullptr;
  }
  CallFault(const CallFault&) = delete;
  CallFault& operator=(const CallFault&) = delete;

 private:
  static int Call(Args... args) {
    if (--s_countdown == 0) return s_result;
    return s_original(args...);
  }
  static inline int (*s_original)(Args...) = nullptr;
  static inline int s_countdown = 0;
  static inline int s_result = 0;
};

using StepFault = CallFault<&SqliteApiRoutines::step>;

// Holds the SQLite library for a test suite, as a CRC index would.
class LibraryHold {
 public:
  LibraryHold() { AcquireSqliteLibrary(); }
  ~LibraryHold() { ReleaseSqliteLibrary(); }
  LibraryHold(const LibraryHold&) = delete;
  LibraryHold& operator=(const LibraryHold&) = delete;
};

}  // namespace crctest
