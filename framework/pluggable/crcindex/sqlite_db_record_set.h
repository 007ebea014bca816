// The rows of a query over SQLite: forward-only, the current one read through the record.
#pragma once

#include <map>
#include <string>

#include "pluggable/crcindex/db_interfaces.h"
#include "pluggable/crcindex/sqlite_db_record.h"

class SqliteDbStatement;

class SqliteDbRecordSet : public DbRecordSet {
 public:
  SqliteDbRecordSet();
  ~SqliteDbRecordSet() override = default;
  SqliteDbRecordSet(const SqliteDbRecordSet&) = delete;
  SqliteDbRecordSet& operator=(const SqliteDbRecordSet&) = delete;

  // Takes a prepared SqliteDbStatement and maps its result columns by name.
  DbResult<DbStatement*> Open(DbStatement* statement) override;
  void Close() override;
  bool IsOpen() override;
  bool IsBOF() override;
  bool IsEOF() override;
  DbRecord& GetRecord() override;
  DbResult<const char16_t*> GetColumnName(int index) override;
  DbResult<int> GetColumnIndex(const std::u16string& name) override;
  DbResult<int> GetColumnCount() override;
  DbResult<DbStatement*> MoveFirst() override;
  DbStatus MovePrevious() override;
  DbStatus MoveLast() override;
  DbResult<int> MoveNext() override;
  DbStatus Move(int count) override;

  // For the record; null while closed.
  SqliteDbStatement* Statement() const { return m_pStatement; }

 private:
  // The entry points and the statement's handle; a failure when either is missing.
  DbResult<SqliteStatementCall> Handle() const;

  SqliteDbStatement* m_pStatement = nullptr;
  SqliteDbRecord m_record;
  std::map<std::u16string, int> m_columns;  // built once per Open
  bool m_bAtFirstRow = false;
  bool m_bAtEnd = false;
};
