// The process-wide SQLite library: loaded at run time, its entry points resolved by name.
// Loading and unloading happen while no database object is in use (the service object's
// construction and destruction); the database layer reads the table on every call.
#pragma once

#include <string>

#include "pluggable/crcindex/sqlite_api.h"

// From its trusted location (POSIX: the system loader's search for libsqlite3.so.0;
// Windows: sqlite3.dll beside the plug-in module). False when a library is already
// loaded, when the file cannot be loaded, or when it lacks one of the entry points the
// layer calls (it is then released again and counts as not loaded).
bool LoadSqliteLibrary();
// The same from an explicit file, for tests that need a missing or incomplete library.
bool LoadSqliteLibrary(const std::u16string& path);
// Forgets the entry points and releases the library; sqlite3_shutdown is not called.
// REQUIRES: no connection of the layer is open.
void UnloadSqliteLibrary();
bool IsSqliteLibraryLoaded();
// Why the last load failed (the system's text); empty after a successful load.
std::u16string SqliteLibraryError();

// Shared use by the CRC indexes: the first holder loads the library and the last one
// unloads what the holders loaded, so that one index going away never pulls the
// library from under another.
void AcquireSqliteLibrary();
void ReleaseSqliteLibrary();

// One holder's share for as long as the object lives.
class SqliteLibraryHold {
 public:
  SqliteLibraryHold() { AcquireSqliteLibrary(); }
  ~SqliteLibraryHold() { ReleaseSqliteLibrary(); }
  SqliteLibraryHold(const SqliteLibraryHold&) = delete;
  SqliteLibraryHold& operator=(const SqliteLibraryHold&) = delete;
};

// The entry-point table while the library is loaded, else null. Tests may replace
// entries of the table to inject failures, while no other thread uses the layer.
SqliteApiRoutines* SqliteApi();
