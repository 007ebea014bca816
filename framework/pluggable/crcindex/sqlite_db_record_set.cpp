/*
 * Walks the rows of a SQLite statement forward and hands out one record, which reads whichever row
 * the statement is on. Open maps the statement's column names to indexes and takes the end state
 * from it without stepping; MoveNext steps on, and MoveFirst runs the query again. The set only
 * borrows the statement, which has to stay alive while the set is open.
 */
#include "pluggable/crcindex/sqlite_db_record_set.h"

#include <new>

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/sqlite_db_statement.h"
#include "pluggable/crcindex/sqlite_library.h"
#include "pluggable/crcindex/sqlite_status.h"

SqliteDbRecordSet::SqliteDbRecordSet() { m_record.Attach(this); }

DbResult<SqliteStatementCall> SqliteDbRecordSet::Handle() const {
  const SqliteApiRoutines* api = SqliteApi();
  if (api == nullptr || m_pStatement == nullptr || m_pStatement->Handle() == nullptr) {
    return LayerFailure(dberr::kStatementNotInitialized);
  }
  return SqliteStatementCall{api, m_pStatement->Handle()};
}

DbResult<DbStatement*> SqliteDbRecordSet::Open(DbStatement* statement) {
  auto* sqlite = dynamic_cast<SqliteDbStatement*>(statement);
  const SqliteApiRoutines* api = SqliteApi();
  if (sqlite == nullptr || sqlite->Handle() == nullptr || api == nullptr) {
    return LayerFailure(dberr::kStatementNotInitialized);
  }
  m_pStatement = sqlite;
  m_columns.clear();
  const int count = api->column_count(sqlite->Handle());
  // The map of names allocates: running out of memory fails the open.
  try {
    for (int index = 0; index < count; ++index) {
      const auto* name = static_cast<const char16_t*>(api->column_name16(sqlite->Handle(), index));
      // A repeated name resolves to its first column.
      if (name != nullptr) m_columns.emplace(name, index);
    }
  } catch (const std::bad_alloc&) {
    return LayerFailure(dberr::kMemoryNotEnough);
  }
  m_bAtFirstRow = true;
  m_bAtEnd = sqlite->AtEnd();
  return sqlite;
}

// Neither resets nor finalizes the statement. The map of names and both position flags keep their
// last values until the next Open.
void SqliteDbRecordSet::Close() { m_pStatement = nullptr; }

bool SqliteDbRecordSet::IsOpen() { return m_pStatement != nullptr; }

// Also true for a query without rows. Stepping past the only row of a one-row result leaves this
// true as well, together with IsEOF.
bool SqliteDbRecordSet::IsBOF() { return m_bAtFirstRow; }

bool SqliteDbRecordSet::IsEOF() { return m_bAtEnd; }

DbRecord& SqliteDbRecordSet::GetRecord() { return m_record; }

DbResult<const char16_t*> SqliteDbRecordSet::GetColumnName(int index) {
  const DbResult<SqliteStatementCall> call = Handle();
  if (!call) return call.Status();
  return static_cast<const char16_t*>(call.Value().api->column_name16(call.Value().statement, index));
}

DbResult<int> SqliteDbRecordSet::GetColumnIndex(const std::u16string& name) {
  const auto found = m_columns.find(name);
  if (found == m_columns.end()) return LayerFailure(dberr::kFieldNameNotExist);
  return found->second;
}

DbResult<int> SqliteDbRecordSet::GetColumnCount() {
  const DbResult<SqliteStatementCall> call = Handle();
  if (!call) return call.Status();
  return call.Value().api->column_count(call.Value().statement);
}

DbResult<DbStatement*> SqliteDbRecordSet::MoveFirst() {
  const DbResult<SqliteStatementCall> call = Handle();
  if (!call) return call.Status();
  // The flags change only after both the reset and the new run succeeded. The query really runs
  // again, so its rows can differ from the first time.
  if (DbStatus reset = m_pStatement->Reset(); !reset) return reset;
  if (const DbResult<int> stepped = m_pStatement->Execute(); !stepped) return stepped.Status();
  m_bAtFirstRow = true;
  m_bAtEnd = m_pStatement->AtEnd();
  return m_pStatement;
}

DbStatus SqliteDbRecordSet::MovePrevious() { return LayerFailure(dberr::kFunctionNotSupport); }

DbStatus SqliteDbRecordSet::MoveLast() { return LayerFailure(dberr::kFunctionNotSupport); }

DbResult<int> SqliteDbRecordSet::MoveNext() {
  // Stepping a finished SQLite statement again could start the query over, so the end is
  // remembered and refused here.
  if (m_bAtEnd) return LayerFailure(dberr::kEndOfRecordset);
  const DbResult<SqliteStatementCall> call = Handle();
  if (!call) return call.Status();
  const int result = call.Value().api->step(call.Value().statement);
  if (result == sqliteapi::kRow) {
    m_bAtFirstRow = false;
    return result;
  }
  m_bAtEnd = true;
  // Reaching the end is an ok result: the caller tells 101 (done) from 100 (a row) by the value or
  // through IsEOF.
  if (result == sqliteapi::kDone) return result;
  // The rows end here either way. The step's code is reported, not the connection's
  // message, which the index's records never carried for a step of its rows.
  return SqliteFailureWithoutMessage(m_pStatement->Connection(), result);
}

DbStatus SqliteDbRecordSet::Move(int count) {
  // From the first of three rows, Move(3) ends past the last row and is ok, while Move(4) fails
  // with kEndOfRecordset; the steps already made are not undone. A count of 0 or less does
  // nothing.
  for (int step = 0; step < count; ++step) {
    if (const DbResult<int> moved = MoveNext(); !moved) return moved.Status();
  }
  return DbStatus::Ok();
}
