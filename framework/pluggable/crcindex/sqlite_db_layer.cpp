/*
 * Opens and closes one SQLite connection and runs its transaction commands, through the entry
 * points that SqliteApi gives. Open has to come before a transaction, and each transaction method
 * tests the handle and the flag before it sends its SQL, so a misuse gives one of the layer's own
 * codes without reaching SQLite.
 */
#include "pluggable/crcindex/sqlite_db_layer.h"

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/sqlite_library.h"
#include "pluggable/crcindex/sqlite_status.h"

namespace {

// Run in this order at each open. SQLite applies page_size only to a database that has no pages
// yet; 256 cached pages of 4096 bytes come to 1 MiB.
constexpr const char* kConnectionSettings[] = {
    "PRAGMA page_size=4096",
    "PRAGMA cache_size=256",
    "PRAGMA journal_mode=off",
    "PRAGMA locking_mode=exclusive",
};

}  // namespace

SqliteDbLayer::~SqliteDbLayer() { Close(); }

uint32_t SqliteDbLayer::GetDbType() { return dberr::kDbTypeSqlite; }

DbStatus SqliteDbLayer::Open(const std::u16string& path) {
  if (IsOpen()) Close();
  const SqliteApiRoutines* api = SqliteApi();
  if (api == nullptr) return LayerFailure(dberr::kConnectionNotOpened);
  // A failed open usually still gives a handle: it is kept so that Close releases it.
  // Its message is not reported; the OS error SQLite saw is.
  const int opened = api->open16(path.c_str(), &m_hConnection);
  if (opened != sqliteapi::kOk) return SqliteFailureWithoutMessage(m_hConnection, opened);
  for (const char* setting : kConnectionSettings) {
    const int result = api->exec(m_hConnection, setting, nullptr, nullptr, nullptr);
    // The handle is kept here too, so IsOpen stays true after this failure until Close or the next
    // Open.
    if (result != sqliteapi::kOk) return SqliteFailure(m_hConnection, result);
  }
  return DbStatus::Ok();
}

void SqliteDbLayer::Close() {
  const SqliteApiRoutines* api = SqliteApi();
  if (m_hConnection != nullptr && api != nullptr) {
    // Finalizing takes a statement off the connection's list, so asking for the first one each
    // time ends once none is left. SQLite refuses to close a connection that still has statements.
    // Their handles must not be used after this.
    while (SqliteStatementHandle* statement = api->next_stmt(m_hConnection, nullptr)) {
      api->clear_bindings(statement);
      api->finalize(statement);
    }
    api->close(m_hConnection);
  }
  m_hConnection = nullptr;
  m_bInTransaction = false;
}

bool SqliteDbLayer::IsOpen() { return m_hConnection != nullptr; }

DbStatus SqliteDbLayer::BeginTransaction() {
  if (!IsOpen()) return LayerFailure(dberr::kConnectionNotOpened);
  if (m_bInTransaction) return LayerFailure(dberr::kMultipleTransactionNotSupport);
  return ExecTransactionCommand("BEGIN TRANSACTION", true);
}

DbStatus SqliteDbLayer::CommitTransaction() {
  if (!IsOpen()) return LayerFailure(dberr::kConnectionNotOpened);
  if (!m_bInTransaction) return LayerFailure(dberr::kMultipleTransactionNotSupport);
  return ExecTransactionCommand("COMMIT", false);
}

DbStatus SqliteDbLayer::RollbackTransaction() {
  if (!IsOpen()) return LayerFailure(dberr::kConnectionNotOpened);
  if (!m_bInTransaction) return LayerFailure(dberr::kMultipleTransactionNotSupport);
  return ExecTransactionCommand("ROLLBACK", false);
}

// The flag changes only when the command succeeded.
DbStatus SqliteDbLayer::ExecTransactionCommand(const char* sql, bool inTransactionAfter) {
  const SqliteApiRoutines* api = SqliteApi();
  if (api == nullptr) return LayerFailure(dberr::kConnectionNotOpened);
  const int result = api->exec(m_hConnection, sql, nullptr, nullptr, nullptr);
  // A COMMIT refused because the database is busy leaves the flag true, so CommitTransaction can
  // be called again.
  if (result != sqliteapi::kOk) return SqliteFailure(m_hConnection, result);
  m_bInTransaction = inTransactionAfter;
  return DbStatus::Ok();
}
