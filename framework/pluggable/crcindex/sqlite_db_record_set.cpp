#include "pluggable/crcindex/sqlite_db_record_set.h"

#include <new>

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/sqlite_db_exception.h"
#include "pluggable/crcindex/sqlite_db_statement.h"
#include "pluggable/crcindex/sqlite_library.h"

namespace {

const SqliteApiRoutines& Api() {
  const SqliteApiRoutines* api = SqliteApi();
  if (api == nullptr) throw SqliteDbException(dberr::kStatementNotInitialized);
  return *api;
}

}  // namespace

SqliteDbRecordSet::SqliteDbRecordSet() { m_record.Attach(this); }

SqliteStatementHandle* SqliteDbRecordSet::Handle() const {
  if (m_pStatement == nullptr || m_pStatement->Handle() == nullptr) {
    throw SqliteDbException(dberr::kStatementNotInitialized);
  }
  return m_pStatement->Handle();
}

DbStatement* SqliteDbRecordSet::Open(DbStatement* statement) {
  auto* sqlite = dynamic_cast<SqliteDbStatement*>(statement);
  if (sqlite == nullptr || sqlite->Handle() == nullptr) throw SqliteDbException(dberr::kStatementNotInitialized);
  const SqliteApiRoutines& api = Api();
  m_pStatement = sqlite;
  m_columns.clear();
  const int count = api.column_count(sqlite->Handle());
  try {
    for (int index = 0; index < count; ++index) {
      const auto* name = static_cast<const char16_t*>(api.column_name16(sqlite->Handle(), index));
      // A repeated name resolves to its first column.
      if (name != nullptr) m_columns.emplace(name, index);
    }
  } catch (const std::bad_alloc&) {
    throw SqliteDbException(dberr::kMemoryNotEnough);
  }
  m_bAtFirstRow = true;
  m_bAtEnd = sqlite->AtEnd();
  return sqlite;
}

void SqliteDbRecordSet::Close() { m_pStatement = nullptr; }

bool SqliteDbRecordSet::IsOpen() { return m_pStatement != nullptr; }

bool SqliteDbRecordSet::IsBOF() { return m_bAtFirstRow; }

bool SqliteDbRecordSet::IsEOF() { return m_bAtEnd; }

DbRecord& SqliteDbRecordSet::GetRecord() { return m_record; }

const char16_t* SqliteDbRecordSet::GetColumnName(int index) {
  return static_cast<const char16_t*>(Api().column_name16(Handle(), index));
}

int SqliteDbRecordSet::GetColumnIndex(const std::u16string& name) {
  const auto found = m_columns.find(name);
  if (found == m_columns.end()) throw SqliteDbException(dberr::kFieldNameNotExist);
  return found->second;
}

int SqliteDbRecordSet::GetColumnCount() { return Api().column_count(Handle()); }

DbStatement* SqliteDbRecordSet::MoveFirst() {
  Handle();
  m_pStatement->Reset();
  m_pStatement->Execute();
  m_bAtFirstRow = true;
  m_bAtEnd = m_pStatement->AtEnd();
  return m_pStatement;
}

void SqliteDbRecordSet::MovePrevious() { throw SqliteDbException(dberr::kFunctionNotSupport); }

void SqliteDbRecordSet::MoveLast() { throw SqliteDbException(dberr::kFunctionNotSupport); }

int SqliteDbRecordSet::MoveNext() {
  if (m_bAtEnd) throw SqliteDbException(dberr::kEndOfRecordset);
  const int result = Api().step(Handle());
  if (result == sqliteapi::kRow) {
    m_bAtFirstRow = false;
  } else {
    m_bAtEnd = true;
  }
  return result;
}

void SqliteDbRecordSet::Move(int count) {
  for (int step = 0; step < count; ++step) MoveNext();
}
