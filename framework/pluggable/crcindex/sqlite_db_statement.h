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
  DbStatus Prepare(DbLayer* connection, std::u16string_view sql) override;
  DbResult<int> Execute() override;
  DbResult<DbRecordSet*> ExecuteQuery() override;
  DbStatus Reset() override;
  void Finalize() override;

  using DbStatement::Bind;
  DbStatus BindNull(int index) override;
  DbStatus Bind(int index, double value) override;
  DbStatus Bind(int index, float value) override;
  DbStatus Bind(int index, uint64_t value) override;
  DbStatus Bind(int index, uint32_t value) override;
  DbStatus Bind(int index, uint16_t value) override;
  DbStatus Bind(int index, uint8_t value) override;
  DbStatus Bind(int index, int64_t value) override;
  DbStatus Bind(int index, int32_t value) override;
  DbStatus Bind(int index, int16_t value) override;
  DbStatus Bind(int index, int8_t value) override;
  DbStatus Bind(int index, bool value) override;
  DbStatus Bind(int index, const DbValue& value) override;
  DbStatus Bind(int index, const void* data, int size) override;
  DbStatus Bind(int index, const char16_t* text, int length) override;
  DbStatus Bind(int index, const char* text, int length) override;
  DbStatus Bind(int index, const std::vector<uint8_t>& data) override;
  DbStatus Bind(int index, const std::u16string& text) override;
  DbStatus Bind(int index, const std::string& text) override;

  DbResult<int64_t> GetLastInsertRowId() override;
  DbResult<int> GetChanges() override;
  DbResult<int> GetChangedRows() override;

  // For the record set and the record.
  SqliteStatementHandle* Handle() const { return m_hStatement; }
  SqliteConnectionHandle* Connection() const { return m_hConnection; }
  bool AtEnd() const { return m_bEndOfRows; }

 private:
  // The entry points and the prepared statement; a failure when none is prepared.
  DbResult<SqliteStatementCall> Prepared() const;
  // One step: a row or 0 returned, done also marks the end, anything else fails.
  DbResult<int> Step();
  // The SQLite-derived failure of a call that did not return SQLITE_OK.
  DbStatus Check(int result) const;
  // A bind through one of the table's bind entries.
  template <typename... Params, typename... Args>
  DbStatus BindWith(int (*SqliteApiRoutines::*entry)(SqliteStatementHandle*, int, Params...), int index, Args... args);

  SqliteConnectionHandle* m_hConnection = nullptr;
  SqliteStatementHandle* m_hStatement = nullptr;
  SqliteDbRecordSet m_recordSet;
  bool m_bEndOfRows = false;
};
