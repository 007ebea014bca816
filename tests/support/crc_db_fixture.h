// Helpers for tests of the database layer and the CRC index: failing one SQLite step
// through the entry-point table, holding the library.
#pragma once

#include <gtest/gtest.h>

#include "pluggable/crcindex/db_interfaces.h"
#include "pluggable/crcindex/sqlite_library.h"

namespace crctest {

// While it exists, the nth sqlite3_step call from now (1 = the next one) returns
// result instead of stepping. REQUIRES: the library loaded, no other thread in the layer.
class StepFault {
 public:
  StepFault(int nth, int result) {
    SqliteApiRoutines* api = SqliteApi();
    EXPECT_NE(api, nullptr);
    s_original = api->step;
    s_countdown = nth;
    s_result = result;
    api->step = &Step;
  }
  ~StepFault() {
    if (SqliteApiRoutines* api = SqliteApi()) api->step = s_original;
  }
  StepFault(const StepFault&) = delete;
  StepFault& operator=(const StepFault&) = delete;

 private:
  static int Step(SqliteStatementHandle* statement) {
    if (--s_countdown == 0) return s_result;
    return s_original(statement);
  }
  static inline int (*s_original)(SqliteStatementHandle*) = nullptr;
  static inline int s_countdown = 0;
  static inline int s_result = 0;
};

// Holds the SQLite library for a test suite, as a CRC index would.
class LibraryHold {
 public:
  LibraryHold() { AcquireSqliteLibrary(); }
  ~LibraryHold() { ReleaseSqliteLibrary(); }
  LibraryHold(const LibraryHold&) = delete;
  LibraryHold& operator=(const LibraryHold&) = delete;
};

}  // namespace crctest
