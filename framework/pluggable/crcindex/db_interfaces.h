// The database layer as its callers see it: a connection, a prepared statement, the rows
// of a query and the current row. Every call that can fail returns its status (a
// DbStatus, or a DbResult with the value); none throws. Callers hold connections and
// statements through shared pointers.
//
// Ownership: a statement owns its record set and record; a record set is valid only
// while its statement lives and is open. A statement keeps a raw copy of its
// connection's handle, so a connection must outlive the statements prepared on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pluggable/crcindex/db_status.h"

class DbRecord;
class DbRecordSet;

// A number held outside the layer that it binds and reads as a double.
class DbValue {
 public:
  virtual ~DbValue() = 0;
  virtual double GetDouble() const = 0;
  virtual void SetDouble(double value) = 0;
};

class DbLayer {
 public:
  virtual ~DbLayer() = 0;
  virtual uint32_t GetDbType() = 0;
  virtual DbStatus Open(const std::u16string& path) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  // One transaction at a time, never nested.
  virtual DbStatus BeginTransaction() = 0;
  virtual DbStatus CommitTransaction() = 0;
  virtual DbStatus RollbackTransaction() = 0;
};

// Bind indexes count from 1. An empty text or blob is bound as NULL.
class DbStatement {
 public:
  virtual ~DbStatement() = 0;
  virtual DbStatus Prepare(DbLayer* connection, std::u16string_view sql) = 0;
  // The step result: a row (100), done (101) or 0; a failing step is a failure.
  virtual DbResult<int> Execute() = 0;
  // The statement's own record set, on the first row if there is one.
  virtual DbResult<DbRecordSet*> ExecuteQuery() = 0;
  virtual DbStatus Reset() = 0;
  // Cannot fail; may be called any number of times.
  virtual void Finalize() = 0;

  virtual DbStatus BindNull(int index) = 0;
  virtual DbStatus Bind(int index, double value) = 0;
  virtual DbStatus Bind(int index, float value) = 0;
  virtual DbStatus Bind(int index, uint64_t value) = 0;
  virtual DbStatus Bind(int index, uint32_t value) = 0;
  virtual DbStatus Bind(int index, uint16_t value) = 0;
  virtual DbStatus Bind(int index, uint8_t value) = 0;
  virtual DbStatus Bind(int index, int64_t value) = 0;
  virtual DbStatus Bind(int index, int32_t value) = 0;
  virtual DbStatus Bind(int index, int16_t value) = 0;
  virtual DbStatus Bind(int index, int8_t value) = 0;
  virtual DbStatus Bind(int index, bool value) = 0;
  virtual DbStatus Bind(int index, const DbValue& value) = 0;
  virtual DbStatus Bind(int index, const void* data, int size) = 0;
  virtual DbStatus Bind(int index, const char16_t* text, int length) = 0;
  virtual DbStatus Bind(int index, const char* text, int length) = 0;
  virtual DbStatus Bind(int index, const std::vector<uint8_t>& data) = 0;
  virtual DbStatus Bind(int index, const std::u16string& text) = 0;
  virtual DbStatus Bind(int index, const std::string& text) = 0;
  // A bare text pointer would silently bind as a bool: pass a string or a length.
  void Bind(int index, const char16_t* text) = delete;
  void Bind(int index, const char* text) = delete;

  virtual DbResult<int64_t> GetLastInsertRowId() = 0;
  // Rows changed by the connection's last statement.
  virtual DbResult<int> GetChanges() = 0;
  // The same count as GetChanges.
  virtual DbResult<int> GetChangedRows() = 0;
};

class DbRecordSet {
 public:
  virtual ~DbRecordSet() = 0;
  virtual DbResult<DbStatement*> Open(DbStatement* statement) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  virtual bool IsBOF() = 0;
  virtual bool IsEOF() = 0;
  virtual DbRecord& GetRecord() = 0;
  virtual DbResult<const char16_t*> GetColumnName(int index) = 0;
  // Exact, case-sensitive match.
  virtual DbResult<int> GetColumnIndex(const std::u16string& name) = 0;
  virtual DbResult<int> GetColumnCount() = 0;
  // Runs the query again from its first row.
  virtual DbResult<DbStatement*> MoveFirst() = 0;
  // Forward-only: both always fail.
  virtual DbStatus MovePrevious() = 0;
  virtual DbStatus MoveLast() = 0;
  // The step result: a row (100) or done (101). A step that reaches no row ends the
  // rows; a failing one also fails, so that rows cut short never pass for all of them.
  virtual DbResult<int> MoveNext() = 0;
  virtual DbStatus Move(int count) = 0;
};

// The current row. Column indexes count from 0; every getter exists by name and by index.
class DbRecord {
 public:
  virtual ~DbRecord() = 0;
  virtual void Attach(DbRecordSet* recordSet) = 0;
  virtual DbResult<const char16_t*> GetColumnName(int index) = 0;
  virtual DbResult<int> GetColumnIndex(const std::u16string& name) = 0;
  virtual DbResult<int> GetColumnCount() = 0;

  virtual DbResult<bool> IsNull(const std::u16string& name) = 0;
  virtual DbResult<bool> IsNull(int index) = 0;
  // 1 integer, 2 float, 3 text, 4 blob, 5 null; 0 for anything else.
  virtual DbResult<int> GetColumnType(const std::u16string& name) = 0;
  virtual DbResult<int> GetColumnType(int index) = 0;
  virtual DbResult<const char*> GetText(const std::u16string& name) = 0;
  virtual DbResult<const char*> GetText(int index) = 0;
  // A NULL column leaves the string unchanged.
  virtual DbStatus GetString(const std::u16string& name, std::string& value) = 0;
  virtual DbStatus GetString(int index, std::string& value) = 0;
  virtual DbResult<const char16_t*> GetText16(const std::u16string& name) = 0;
  virtual DbResult<const char16_t*> GetText16(int index) = 0;
  virtual DbStatus GetWString(const std::u16string& name, std::u16string& value) = 0;
  virtual DbStatus GetWString(int index, std::u16string& value) = 0;
  // Null for an empty blob.
  virtual DbResult<const void*> GetBlob(const std::u16string& name, int& size) = 0;
  virtual DbResult<const void*> GetBlob(int index, int& size) = 0;
  // An empty blob leaves the vector unchanged.
  virtual DbStatus GetBlob(const std::u16string& name, std::vector<uint8_t>& data) = 0;
  virtual DbStatus GetBlob(int index, std::vector<uint8_t>& data) = 0;
  virtual DbStatus Get(const std::u16string& name, DbValue& value) = 0;
  virtual DbStatus Get(int index, DbValue& value) = 0;
  virtual DbResult<bool> GetBool(const std::u16string& name) = 0;
  virtual DbResult<bool> GetBool(int index) = 0;
  virtual DbResult<int8_t> GetChar(const std::u16string& name) = 0;
  virtual DbResult<int8_t> GetChar(int index) = 0;
  virtual DbResult<int16_t> GetShort(const std::u16string& name) = 0;
  virtual DbResult<int16_t> GetShort(int index) = 0;
  virtual DbResult<int32_t> GetInt(const std::u16string& name) = 0;
  virtual DbResult<int32_t> GetInt(int index) = 0;
  virtual DbResult<int64_t> GetInt64(const std::u16string& name) = 0;
  virtual DbResult<int64_t> GetInt64(int index) = 0;
  virtual DbResult<uint8_t> GetUChar(const std::u16string& name) = 0;
  virtual DbResult<uint8_t> GetUChar(int index) = 0;
  virtual DbResult<uint16_t> GetUShort(const std::u16string& name) = 0;
  virtual DbResult<uint16_t> GetUShort(int index) = 0;
  virtual DbResult<uint32_t> GetUInt(const std::u16string& name) = 0;
  virtual DbResult<uint32_t> GetUInt(int index) = 0;
  virtual DbResult<uint64_t> GetUInt64(const std::u16string& name) = 0;
  virtual DbResult<uint64_t> GetUInt64(int index) = 0;
  virtual DbResult<float> GetFloat(const std::u16string& name) = 0;
  virtual DbResult<float> GetFloat(int index) = 0;
  virtual DbResult<double> GetDouble(const std::u16string& name) = 0;
  virtual DbResult<double> GetDouble(int index) = 0;
};
