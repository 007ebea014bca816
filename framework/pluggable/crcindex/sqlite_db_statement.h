// A prepared statement over SQLite, with the record set of its rows.
#pragma once

#include "pluggable/crcindex/db_interfaces.h"
#include "pluggable/crcindex/sqlite_api.h"
#include "pluggable/crcindex/sqlite_db_record_set.h"

class SqliteDbStatement : public DbStatement {
 public:
  SqliteDbStatement() = default;
  // Does not finalize: the connection may be gone already, and closing it finalizes.
  ~SqliteDbStatement() override = default;
  SqliteDbStatement(const SqliteDbStatement&) = delete;
  SqliteDbStatement& operator=(const SqliteDbStatement&) = delete;

  // REQUIRES: the connection of an earlier Prepare still open.
  void Prepare(DbLayer* connection, const std::u16string& sql) override;
  int Execute() override;
  DbRecordSet* ExecuteQuery() override;
  void Reset() override;
  void Finalize() override;

  using DbStatement::Bind;
  void BindNull(int index) override;
  void Bind(int index, double value) override;
  void Bind(int index, float value) override;
  void Bind(int index, uint64_t value) override;
  void Bind(int index, uint32_t value) override;
  void Bind(int index, uint16_t value) override;
  void Bind(int index, uint8_t value) override;
  void Bind(int index, int64_t value) override;
  void Bind(int index, int32_t value) override;
  void Bind(int index, int16_t value) override;
  void Bind(int index, int8_t value) override;
  void Bind(int index, bool value) override;
  void Bind(int index, const DbValue& value) override;
  void Bind(int index, const void* data, int size) override;
  void Bind(int index, const char16_t* text, int length) override;
  void Bind(int index, const char* text, int length) override;
  void Bind(int index, const std::vector<uint8_t>& data) override;
  void Bind(int index, const std::u16string& text) override;
  void Bind(int index, const std::string& text) override;

  int64_t GetLastInsertRowId() override;
  int GetChanges() override;
  int GetChangedRows() override;

  // For the record set and the record.
  SqliteStatementHandle* Handle() const { return m_hStatement; }
  bool AtEnd() const { return m_bEndOfRows; }

 private:
  // Throws when no statement is prepared.
  SqliteStatementHandle* Prepared() const;
  // One step: a row or 0 returned, done also marks the end, anything else throws.
  int Step();
  // Throws the SQLite-derived error of a bind that failed.
  void Check(int result) const;

  SqliteConnectionHandle* m_hConnection = nullptr;
  SqliteStatementHandle* m_hStatement = nullptr;
  SqliteDbRecordSet m_recordSet;
  bool m_bEndOfRows = false;
};
