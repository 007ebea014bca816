#include "pluggable/crcindex/sqlite_db_record.h"

#include <cstring>
#include <new>

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/sqlite_db_exception.h"
#include "pluggable/crcindex/sqlite_db_record_set.h"
#include "pluggable/crcindex/sqlite_db_statement.h"
#include "pluggable/crcindex/sqlite_library.h"

namespace {

const SqliteApiRoutines& Api() {
  const SqliteApiRoutines* api = SqliteApi();
  if (api == nullptr) throw SqliteDbException(dberr::kStatementNotInitialized);
  return *api;
}

}  // namespace

void SqliteDbRecord::Attach(DbRecordSet* recordSet) { m_pRecordSet = dynamic_cast<SqliteDbRecordSet*>(recordSet); }

SqliteStatementHandle* SqliteDbRecord::Row() const {
  SqliteDbStatement* statement = m_pRecordSet != nullptr ? m_pRecordSet->Statement() : nullptr;
  if (statement == nullptr || statement->Handle() == nullptr) {
    throw SqliteDbException(dberr::kStatementNotInitialized);
  }
  return statement->Handle();
}

int SqliteDbRecord::IndexOf(const std::u16string& name) {
  Row();
  return m_pRecordSet->GetColumnIndex(name);
}

const char16_t* SqliteDbRecord::GetColumnName(int index) {
  if (m_pRecordSet == nullptr) throw SqliteDbException(dberr::kStatementNotInitialized);
  return m_pRecordSet->GetColumnName(index);
}

int SqliteDbRecord::GetColumnIndex(const std::u16string& name) {
  if (m_pRecordSet == nullptr) throw SqliteDbException(dberr::kStatementNotInitialized);
  return m_pRecordSet->GetColumnIndex(name);
}

int SqliteDbRecord::GetColumnCount() {
  if (m_pRecordSet == nullptr) throw SqliteDbException(dberr::kStatementNotInitialized);
  return m_pRecordSet->GetColumnCount();
}

bool SqliteDbRecord::IsNull(int index) { return Api().column_type(Row(), index) == sqliteapi::kNull; }

int SqliteDbRecord::GetColumnType(int index) {
  const int type = Api().column_type(Row(), index);
  return type >= sqliteapi::kInteger && type <= sqliteapi::kNull ? type : 0;
}

const char* SqliteDbRecord::GetText(int index) {
  return reinterpret_cast<const char*>(Api().column_text(Row(), index));
}

std::string& SqliteDbRecord::GetString(int index, std::string& value) {
  const char* text = GetText(index);
  if (text != nullptr) value.assign(text);
  return value;
}

const char16_t* SqliteDbRecord::GetText16(int index) {
  return static_cast<const char16_t*>(Api().column_text16(Row(), index));
}

std::u16string& SqliteDbRecord::GetWString(int index, std::u16string& value) {
  const char16_t* text = GetText16(index);
  if (text != nullptr) value.assign(text);
  return value;
}

const void* SqliteDbRecord::GetBlob(int index, int& size) {
  SqliteStatementHandle* row = Row();
  size = Api().column_bytes(row, index);
  if (size == 0) return nullptr;
  return Api().column_blob(row, index);
}

void SqliteDbRecord::GetBlob(int index, std::vector<uint8_t>& data) {
  SqliteStatementHandle* row = Row();
  const int size = Api().column_bytes(row, index);
  if (size <= 0) return;
  try {
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    throw SqliteDbException(dberr::kMemoryNotEnough);
  }
  if (data.size() < static_cast<size_t>(size)) throw SqliteDbException(dberr::kMemoryNotEnough);
  const void* bytes = Api().column_blob(row, index);
  if (bytes == nullptr) throw SqliteDbException(dberr::kInvalidPointerReturned);
  std::memcpy(data.data(), bytes, static_cast<size_t>(size));
}

void SqliteDbRecord::Get(int index, DbValue& value) { value.SetDouble(GetDouble(index)); }

bool SqliteDbRecord::GetBool(int index) { return Api().column_int(Row(), index) != 0; }

int8_t SqliteDbRecord::GetChar(int index) { return static_cast<int8_t>(Api().column_int(Row(), index)); }

int16_t SqliteDbRecord::GetShort(int index) { return static_cast<int16_t>(Api().column_int(Row(), index)); }

int32_t SqliteDbRecord::GetInt(int index) { return Api().column_int(Row(), index); }

int64_t SqliteDbRecord::GetInt64(int index) { return Api().column_int64(Row(), index); }

uint8_t SqliteDbRecord::GetUChar(int index) { return static_cast<uint8_t>(Api().column_int(Row(), index)); }

uint16_t SqliteDbRecord::GetUShort(int index) { return static_cast<uint16_t>(Api().column_int(Row(), index)); }

uint32_t SqliteDbRecord::GetUInt(int index) { return static_cast<uint32_t>(Api().column_int(Row(), index)); }

uint64_t SqliteDbRecord::GetUInt64(int index) { return static_cast<uint64_t>(Api().column_int64(Row(), index)); }

float SqliteDbRecord::GetFloat(int index) { return static_cast<float>(Api().column_double(Row(), index)); }

double SqliteDbRecord::GetDouble(int index) { return Api().column_double(Row(), index); }

// By name: the column the query returns under exactly that name, then as by index.
bool SqliteDbRecord::IsNull(const std::u16string& name) { return IsNull(IndexOf(name)); }
int SqliteDbRecord::GetColumnType(const std::u16string& name) { return GetColumnType(IndexOf(name)); }
const char* SqliteDbRecord::GetText(const std::u16string& name) { return GetText(IndexOf(name)); }
std::string& SqliteDbRecord::GetString(const std::u16string& name, std::string& value) {
  return GetString(IndexOf(name), value);
}
const char16_t* SqliteDbRecord::GetText16(const std::u16string& name) { return GetText16(IndexOf(name)); }
std::u16string& SqliteDbRecord::GetWString(const std::u16string& name, std::u16string& value) {
  return GetWString(IndexOf(name), value);
}
const void* SqliteDbRecord::GetBlob(const std::u16string& name, int& size) { return GetBlob(IndexOf(name), size); }
void SqliteDbRecord::GetBlob(const std::u16string& name, std::vector<uint8_t>& data) { GetBlob(IndexOf(name), data); }
void SqliteDbRecord::Get(const std::u16string& name, DbValue& value) { Get(IndexOf(name), value); }
bool SqliteDbRecord::GetBool(const std::u16string& name) { return GetBool(IndexOf(name)); }
int8_t SqliteDbRecord::GetChar(const std::u16string& name) { return GetChar(IndexOf(name)); }
int16_t SqliteDbRecord::GetShort(const std::u16string& name) { return GetShort(IndexOf(name)); }
int32_t SqliteDbRecord::GetInt(const std::u16string& name) { return GetInt(IndexOf(name)); }
int64_t SqliteDbRecord::GetInt64(const std::u16string& name) { return GetInt64(IndexOf(name)); }
uint8_t SqliteDbRecord::GetUChar(const std::u16string& name) { return GetUChar(IndexOf(name)); }
uint16_t SqliteDbRecord::GetUShort(const std::u16string& name) { return GetUShort(IndexOf(name)); }
uint32_t SqliteDbRecord::GetUInt(const std::u16string& name) { return GetUInt(IndexOf(name)); }
uint64_t SqliteDbRecord::GetUInt64(const std::u16string& name) { return GetUInt64(IndexOf(name)); }
float SqliteDbRecord::GetFloat(const std::u16string& name) { return GetFloat(IndexOf(name)); }
double SqliteDbRecord::GetDouble(const std::u16string& name) { return GetDouble(IndexOf(name)); }
