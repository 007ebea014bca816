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
  DbStatement* Open(DbStatement* statement) override;
  void Close() override;
  bool IsOpen() override;
  bool IsBOF() override;
  bool IsEOF() override;
  DbRecord& GetRecord() override;
  const char16_t* GetColumnName(int index) override;
  int GetColumnIndex(const std::u16string& name) override;
  int GetColumnCount() override;
  DbStatement* MoveFirst() override;
  void MovePrevious() override;
  void MoveLast() override;
  int MoveNext() override;
  void Move(int count) override;

  // For the record; null while closed.
  SqliteDbStatement* Statement() const { return m_pStatement; }

 private:
  // The statement's handle; throws when the statement or its handle is missing.
  SqliteStatementHandle* Handle() const;

  SqliteDbStatement* m_pStatement = nullptr;
  SqliteDbRecord m_record;
  std::map<std::u16string, int> m_columns;  // built once per Open
  bool m_bAtFirstRow = false;
  bool m_bAtEnd = false;
};
