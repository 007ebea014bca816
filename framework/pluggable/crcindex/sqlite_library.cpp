/*
 * Loads SQLite at run time and hands its functions to the database layer as one process-wide
 * table. Explicit loads and loads by the first holder both end in Install, which publishes the
 * table only when every entry point was found; Uninstall withdraws it before releasing the
 * library. Changes are serialised by a mutex, while SqliteApi and IsSqliteLibraryLoaded read just
 * an atomic pointer. That pointer does not keep the library loaded, so the layer must be idle
 * before an unload.
 */
#include "pluggable/crcindex/sqlite_library.h"

#include <atomic>
#include <mutex>
#include <string>

#include "base/dynlib.h"
#include "platform/mutex.h"

namespace {

struct SqliteLibrary {
  base::LibraryHandle hModule = nullptr;
  SqliteApiRoutines table{};
  int (*pfnInitialize)() = nullptr;
  int (*pfnShutdown)() = nullptr;
  unsigned uiHolders = 0;
  bool bLoadedForHolders = false;  // the holders unload only what they loaded
  std::u16string strError;         // why the last load failed
};

// Load, unload and the holder count change under this mutex; the table pointer is
// published last on load and cleared first on unload.
platform::Mutex g_libraryMutex;
SqliteLibrary g_library RTS_GUARDED_BY(g_libraryMutex);
std::atomic<SqliteApiRoutines*> g_pApi{nullptr};

// The function type is deduced from the table field, so each address is cast to the signature
// declared there. A missing symbol leaves the field null.
template <typename Function>
bool Resolve(base::LibraryHandle library, const char* name, Function& entry) {
  void* address = base::FindLibrarySymbol(library, name);
  entry = reinterpret_cast<Function>(address);
  return address != nullptr;
}

// Takes ownership of the handle.
bool Install(base::LibraryHandle library, const std::u16string& loadError) RTS_REQUIRES(g_libraryMutex) {
  if (library == nullptr) {
    g_library.strError = loadError;
    return false;
  }
  // Entries are gathered in locals, so a library that turns out incomplete leaves the shared state
  // untouched apart from the error text.
  SqliteApiRoutines table{};
  int (*pfnInitialize)() = nullptr;
  int (*pfnShutdown)() = nullptr;
  bool all = true;
  // The &= operator does not short-circuit: each name is looked up, and one miss keeps the result
  // false.
  all &= Resolve(library, "sqlite3_errmsg16", table.errmsg16);
  all &= Resolve(library, "sqlite3_open16", table.open16);
  all &= Resolve(library, "sqlite3_exec", table.exec);
  all &= Resolve(library, "sqlite3_next_stmt", table.next_stmt);
  all &= Resolve(library, "sqlite3_clear_bindings", table.clear_bindings);
  all &= Resolve(library, "sqlite3_finalize", table.finalize);
  all &= Resolve(library, "sqlite3_close", table.close);
  all &= Resolve(library, "sqlite3_column_type", table.column_type);
  all &= Resolve(library, "sqlite3_column_text", table.column_text);
  all &= Resolve(library, "sqlite3_column_text16", table.column_text16);
  all &= Resolve(library, "sqlite3_column_bytes", table.column_bytes);
  all &= Resolve(library, "sqlite3_column_blob", table.column_blob);
  all &= Resolve(library, "sqlite3_column_int", table.column_int);
  all &= Resolve(library, "sqlite3_column_int64", table.column_int64);
  all &= Resolve(library, "sqlite3_column_double", table.column_double);
  all &= Resolve(library, "sqlite3_column_name16", table.column_name16);
  all &= Resolve(library, "sqlite3_column_count", table.column_count);
  all &= Resolve(library, "sqlite3_step", table.step);
  all &= Resolve(library, "sqlite3_prepare16_v2", table.prepare16_v2);
  all &= Resolve(library, "sqlite3_reset", table.reset);
  all &= Resolve(library, "sqlite3_bind_null", table.bind_null);
  all &= Resolve(library, "sqlite3_bind_text", table.bind_text);
  all &= Resolve(library, "sqlite3_bind_text16", table.bind_text16);
  all &= Resolve(library, "sqlite3_bind_blob", table.bind_blob);
  all &= Resolve(library, "sqlite3_bind_int", table.bind_int);
  all &= Resolve(library, "sqlite3_bind_int64", table.bind_int64);
  all &= Resolve(library, "sqlite3_bind_double", table.bind_double);
  all &= Resolve(library, "sqlite3_last_insert_rowid", table.last_insert_rowid);
  all &= Resolve(library, "sqlite3_changes", table.changes);
  all &= Resolve(library, "sqlite3_system_errno", table.system_errno);
  all &= Resolve(library, "sqlite3_initialize", pfnInitialize);
  all &= Resolve(library, "sqlite3_shutdown", pfnShutdown);
  // The layer calls its entries unconditionally: a partial library is no library.
  if (!all) {
    g_library.strError = u"the library lacks an entry point the database layer calls";
    base::UnloadLibrary(library);
    return false;
  }
  // Runs before the table is published, so no caller of SqliteApi can enter the library ahead of
  // it.
  pfnInitialize();
  g_library.table = table;
  g_library.pfnInitialize = pfnInitialize;
  g_library.pfnShutdown = pfnShutdown;
  g_library.hModule = library;
  g_library.strError.clear();
  // The release store pairs with the acquire load in SqliteApi: whoever sees the pointer also sees
  // the filled table.
  g_pApi.store(&g_library.table, std::memory_order_release);
  return true;
}

void Uninstall() RTS_REQUIRES(g_libraryMutex) {
  if (g_library.hModule == nullptr) return;
  base::LibraryHandle library = g_library.hModule;
  // Turns away new callers, but does not wait for one that has already fetched the pointer.
  g_pApi.store(nullptr, std::memory_order_release);
  g_library.hModule = nullptr;
  // After an explicit unload the holder count stays as it is; with this flag cleared, the last
  // release will not unload a library that someone loaded explicitly in between.
  g_library.bLoadedForHolders = false;
  g_library.pfnInitialize = nullptr;
  g_library.pfnShutdown = nullptr;
  g_library.table = SqliteApiRoutines{};
  base::UnloadLibrary(library);
}

bool InstallFromTrustedLocation() RTS_REQUIRES(g_libraryMutex) {
  std::u16string error;
  // Install takes the text by reference and reads it in its body, after the load has filled it, so
  // the evaluation order of the two arguments does not matter.
  return Install(base::LoadLibraryBesideModule(u"sqlite3.dll", u"libsqlite3.so.0", &error), error);
}

}  // namespace

bool LoadSqliteLibrary() {
  platform::MutexLock guard(g_libraryMutex);
  // Being already loaded also gives false, and the error text stays unchanged; use
  // IsSqliteLibraryLoaded to tell this from a failed load.
  if (g_library.hModule != nullptr) return false;
  return InstallFromTrustedLocation();
}

bool LoadSqliteLibrary(const std::u16string& path) {
  platform::MutexLock guard(g_libraryMutex);
  if (g_library.hModule != nullptr) return false;
  std::u16string error;
  return Install(base::LoadLibraryFromPath(path, &error), error);
}

void UnloadSqliteLibrary() {
  platform::MutexLock guard(g_libraryMutex);
  Uninstall();
}

bool IsSqliteLibraryLoaded() { return g_pApi.load(std::memory_order_acquire) != nullptr; }

void AcquireSqliteLibrary() {
  platform::MutexLock guard(g_libraryMutex);
  // The count rises even when the load fails, so each acquire still needs its release. A second
  // holder does not retry; the next attempt comes once the count has returned to 0. If the library
  // was loaded explicitly beforehand, two holders take the count 0, 1, 2 and back to 0 with the
  // flag false, and the library stays loaded.
  if (g_library.uiHolders++ == 0 && g_library.hModule == nullptr) {
    g_library.bLoadedForHolders = InstallFromTrustedLocation();
  }
}

void ReleaseSqliteLibrary() {
  platform::MutexLock guard(g_libraryMutex);
  // A surplus release is ignored; decrementing 0 would wrap the unsigned count.
  if (g_library.uiHolders == 0) return;
  if (--g_library.uiHolders == 0 && g_library.bLoadedForHolders) Uninstall();
}

std::u16string SqliteLibraryError() {
  platform::MutexLock guard(g_libraryMutex);
  return g_library.strError;
}

// Fetch the pointer for each operation and test it for null; a kept copy would not show that the
// library was unloaded.
SqliteApiRoutines* SqliteApi() { return g_pApi.load(std::memory_order_acquire); }
