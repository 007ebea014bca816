#include "pluggable/crcindex/sqlite_db_layer.h"

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/sqlite_db_exception.h"
#include "pluggable/crcindex/sqlite_library.h"

namespace {

constexpr const char* kConnectionSettings[] = {
    "PRAGMA page_size=4096",
    "PRAGMA cache_size=256",
    "PRAGMA journal_mode=off",
    "PRAGMA locking_mode=exclusive",
};

const SqliteApiRoutines& Api() {
  const SqliteApiRoutines* api = SqliteApi();
  if (api == nullptr) throw SqliteDbException(dberr::kConnectionNotOpened);
  return *api;
}

}  // namespace

SqliteDbLayer::~SqliteDbLayer() { Close(); }

uint32_t SqliteDbLayer::GetDbType() { return dberr::kDbTypeSqlite; }

void SqliteDbLayer::Open(const std::u16string& path) {
  if (IsOpen()) Close();
  const SqliteApiRoutines& api = Api();
  // A failed open usually still gives a handle: it is kept so that Close releases it.
  const int opened = api.open16(path.c_str(), &m_hConnection);
  if (opened != sqliteapi::kOk) throw SqliteDbException(nullptr, opened);
  for (const char* setting : kConnectionSettings) {
    const int result = api.exec(m_hConnection, setting, nullptr, nullptr, nullptr);
    if (result != sqliteapi::kOk) throw SqliteDbException(m_hConnection, result);
  }
}

void SqliteDbLayer::Close() {
  const SqliteApiRoutines* api = SqliteApi();
  if (m_hConnection != nullptr && api != nullptr) {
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

void SqliteDbLayer::BeginTransaction() {
  if (!IsOpen()) throw SqliteDbException(dberr::kConnectionNotOpened);
  if (m_bInTransaction) throw SqliteDbException(dberr::kMultipleTransactionNotSupport);
  ExecTransactionCommand("BEGIN TRANSACTION", true);
}

void SqliteDbLayer::CommitTransaction() {
  if (!IsOpen()) throw SqliteDbException(dberr::kConnectionNotOpened);
  if (!m_bInTransaction) throw SqliteDbException(dberr::kMultipleTransactionNotSupport);
  ExecTransactionCommand("COMMIT", false);
}

void SqliteDbLayer::RollbackTransaction() {
  if (!IsOpen()) throw SqliteDbException(dberr::kConnectionNotOpened);
  if (!m_bInTransaction) throw SqliteDbException(dberr::kMultipleTransactionNotSupport);
  ExecTransactionCommand("ROLLBACK", false);
}

// The flag changes only when the command succeeded.
void SqliteDbLayer::ExecTransactionCommand(const char* sql, bool inTransactionAfter) {
  const int result = Api().exec(m_hConnection, sql, nullptr, nullptr, nullptr);
  if (result != sqliteapi::kOk) throw SqliteDbException(m_hConnection, result);
  m_bInTransaction = inTransactionAfter;
}
