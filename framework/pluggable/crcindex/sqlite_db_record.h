// The current row of a query over SQLite: reads the row its record set's statement is on.
#pragma once

#include "pluggable/crcindex/db_interfaces.h"
#include "pluggable/crcindex/sqlite_api.h"

class SqliteDbRecordSet;

class SqliteDbRecord : public DbRecord {
 public:
  SqliteDbRecord() = default;
  ~SqliteDbRecord() override = default;
  SqliteDbRecord(const SqliteDbRecord&) = delete;
  SqliteDbRecord& operator=(const SqliteDbRecord&) = delete;

  // Takes a SqliteDbRecordSet; anything else detaches the record.
  void Attach(DbRecordSet* recordSet) override;
  DbResult<const char16_t*> GetColumnName(int index) override;
  DbResult<int> GetColumnIndex(const std::u16string& name) override;
  DbResult<int> GetColumnCount() override;

  DbResult<bool> IsNull(const std::u16string& name) override;
  DbResult<bool> IsNull(int index) override;
  DbResult<int> GetColumnType(const std::u16string& name) override;
  DbResult<int> GetColumnType(int index) override;
  DbResult<const char*> GetText(const std::u16string& name) override;
  DbResult<const char*> GetText(int index) override;
  DbStatus GetString(const std::u16string& name, std::string& value) override;
  DbStatus GetString(int index, std::string& value) override;
  DbResult<const char16_t*> GetText16(const std::u16string& name) override;
  DbResult<const char16_t*> GetText16(int index) override;
  DbStatus GetWString(const std::u16string& name, std::u16string& value) override;
  DbStatus GetWString(int index, std::u16string& value) override;
  DbResult<const void*> GetBlob(const std::u16string& name, int& size) override;
  DbResult<const void*> GetBlob(int index, int& size) override;
  DbStatus GetBlob(const std::u16string& name, std::vector<uint8_t>& data) override;
  DbStatus GetBlob(int index, std::vector<uint8_t>& data) override;
  DbStatus Get(const std::u16string& name, DbValue& value) override;
  DbStatus Get(int index, DbValue& value) override;
  DbResult<bool> GetBool(const std::u16string& name) override;
  DbResult<bool> GetBool(int index) override;
  DbResult<int8_t> GetChar(const std::u16string& name) override;
  DbResult<int8_t> GetChar(int index) override;
  DbResult<int16_t> GetShort(const std::u16string& name) override;
  DbResult<int16_t> GetShort(int index) override;
  DbResult<int32_t> GetInt(const std::u16string& name) override;
  DbResult<int32_t> GetInt(int index) override;
  DbResult<int64_t> GetInt64(const std::u16string& name) override;
  DbResult<int64_t> GetInt64(int index) override;
  DbResult<uint8_t> GetUChar(const std::u16string& name) override;
  DbResult<uint8_t> GetUChar(int index) override;
  DbResult<uint16_t> GetUShort(const std::u16string& name) override;
  DbResult<uint16_t> GetUShort(int index) override;
  DbResult<uint32_t> GetUInt(const std::u16string& name) override;
  DbResult<uint32_t> GetUInt(int index) override;
  DbResult<uint64_t> GetUInt64(const std::u16string& name) override;
  DbResult<uint64_t> GetUInt64(int index) override;
  DbResult<float> GetFloat(const std::u16string& name) override;
  DbResult<float> GetFloat(int index) override;
  DbResult<double> GetDouble(const std::u16string& name) override;
  DbResult<double> GetDouble(int index) override;

 private:
  // The entry points and the statement handle of the current row; a failure when the
  // record set, its statement or the handle is missing.
  DbResult<SqliteStatementCall> Row() const;
  // The column of a name the query returns; a failure for any other name.
  DbResult<int> IndexOf(const std::u16string& name);

  SqliteDbRecordSet* m_pRecordSet = nullptr;
};
