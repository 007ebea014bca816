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
  const char16_t* GetColumnName(int index) override;
  int GetColumnIndex(const std::u16string& name) override;
  int GetColumnCount() override;

  bool IsNull(const std::u16string& name) override;
  bool IsNull(int index) override;
  int GetColumnType(const std::u16string& name) override;
  int GetColumnType(int index) override;
  const char* GetText(const std::u16string& name) override;
  const char* GetText(int index) override;
  std::string& GetString(const std::u16string& name, std::string& value) override;
  std::string& GetString(int index, std::string& value) override;
  const char16_t* GetText16(const std::u16string& name) override;
  const char16_t* GetText16(int index) override;
  std::u16string& GetWString(const std::u16string& name, std::u16string& value) override;
  std::u16string& GetWString(int index, std::u16string& value) override;
  const void* GetBlob(const std::u16string& name, int& size) override;
  const void* GetBlob(int index, int& size) override;
  void GetBlob(const std::u16string& name, std::vector<uint8_t>& data) override;
  void GetBlob(int index, std::vector<uint8_t>& data) override;
  void Get(const std::u16string& name, DbValue& value) override;
  void Get(int index, DbValue& value) override;
  bool GetBool(const std::u16string& name) override;
  bool GetBool(int index) override;
  int8_t GetChar(const std::u16string& name) override;
  int8_t GetChar(int index) override;
  int16_t GetShort(const std::u16string& name) override;
  int16_t GetShort(int index) override;
  int32_t GetInt(const std::u16string& name) override;
  int32_t GetInt(int index) override;
  int64_t GetInt64(const std::u16string& name) override;
  int64_t GetInt64(int index) override;
  uint8_t GetUChar(const std::u16string& name) override;
  uint8_t GetUChar(int index) override;
  uint16_t GetUShort(const std::u16string& name) override;
  uint16_t GetUShort(int index) override;
  uint32_t GetUInt(const std::u16string& name) override;
  uint32_t GetUInt(int index) override;
  uint64_t GetUInt64(const std::u16string& name) override;
  uint64_t GetUInt64(int index) override;
  float GetFloat(const std::u16string& name) override;
  float GetFloat(int index) override;
  double GetDouble(const std::u16string& name) override;
  double GetDouble(int index) override;

 private:
  // The statement handle of the current row; throws when the record set, its
  // statement or the handle is missing.
  SqliteStatementHandle* Row() const;
  // The column of a name the query returns; throws for any other name.
  int IndexOf(const std::u16string& name);

  SqliteDbRecordSet* m_pRecordSet = nullptr;
};
