/*
 * Reads the columns of the row that the attached record set's statement stands on. A getter by
 * index asks Row for the entry points and the statement handle and calls SQLite's column functions
 * on them; a getter by name first turns the name into an index and then calls the getter by index,
 * so both give the same values. No column value is kept between calls, so reads follow the record
 * set as it moves. The caller has to make sure that there is a row, through the record set's
 * IsEOF, since the getters do not check it.
 */
#include "pluggable/crcindex/sqlite_db_record.h"

#include <cstring>
#include <new>

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/sqlite_db_record_set.h"
#include "pluggable/crcindex/sqlite_db_statement.h"
#include "pluggable/crcindex/sqlite_library.h"

namespace {

// A column of the current row through one of the table's column entries.
template <typename T, typename Raw>
DbResult<T> Read(const DbResult<SqliteStatementCall>& row, int index,
                 Raw (*SqliteApiRoutines::*entry)(SqliteStatementHandle*, int)) {
  if (!row) return row.Status();
  // SQLite converts the column to the type asked for, and a NULL column reads as 0, 0.0 or a null
  // pointer with an ok result. The cast then narrows without a range check.
  return static_cast<T>((row.Value().api->*entry)(row.Value().statement, index));
}

// A getter by name: the column the query returns under exactly that name, then as by index.
template <typename Result, typename ByIndex>
Result ByName(const DbResult<int>& index, ByIndex byIndex) {
  // A failed lookup ends here, so byIndex does not run and the caller's output argument stays as
  // it was. Result is a DbStatus or a DbResult, and either can be made from this status.
  if (!index) return index.Status();
  return byIndex(index.Value());
}

}  // namespace

// The record does not own the set. A SqliteDbRecordSet attaches its own record in its constructor,
// so that record needs no further call.
void SqliteDbRecord::Attach(DbRecordSet* recordSet) { m_pRecordSet = dynamic_cast<SqliteDbRecordSet*>(recordSet); }

DbResult<SqliteStatementCall> SqliteDbRecord::Row() const {
  const SqliteApiRoutines* api = SqliteApi();
  SqliteDbStatement* statement = m_pRecordSet != nullptr ? m_pRecordSet->Statement() : nullptr;
  // Looked up afresh at each read, since the set's statement can change or go away between two
  // reads.
  if (api == nullptr || statement == nullptr || statement->Handle() == nullptr) {
    return LayerFailure(dberr::kStatementNotInitialized);
  }
  return SqliteStatementCall{api, statement->Handle()};
}

DbResult<int> SqliteDbRecord::IndexOf(const std::u16string& name) {
  // GetColumnIndex consults only the set's map of names, which is empty before the first Open and
  // outlives Close. Testing the row first reports a missing statement as such and not as an
  // unknown name.
  if (const DbResult<SqliteStatementCall> row = Row(); !row) return row.Status();
  return m_pRecordSet->GetColumnIndex(name);
}

DbResult<const char16_t*> SqliteDbRecord::GetColumnName(int index) {
  if (m_pRecordSet == nullptr) return LayerFailure(dberr::kStatementNotInitialized);
  return m_pRecordSet->GetColumnName(index);
}

DbResult<int> SqliteDbRecord::GetColumnIndex(const std::u16string& name) {
  if (m_pRecordSet == nullptr) return LayerFailure(dberr::kStatementNotInitialized);
  return m_pRecordSet->GetColumnIndex(name);
}

DbResult<int> SqliteDbRecord::GetColumnCount() {
  if (m_pRecordSet == nullptr) return LayerFailure(dberr::kStatementNotInitialized);
  return m_pRecordSet->GetColumnCount();
}

DbResult<bool> SqliteDbRecord::IsNull(int index) {
  // Ask for the type before the value: SQLite's text and blob reads may convert the column in
  // place, and its type is undefined after that.
  const DbResult<int> type = Read<int>(Row(), index, &SqliteApiRoutines::column_type);
  if (!type) return type.Status();
  return type.Value() == sqliteapi::kNull;
}

DbResult<int> SqliteDbRecord::GetColumnType(int index) {
  const DbResult<int> type = Read<int>(Row(), index, &SqliteApiRoutines::column_type);
  if (!type) return type.Status();
  // Types 1 (integer) to 5 (null) pass as they are; anything else becomes 0, which is none of
  // SQLite's types.
  return type.Value() >= sqliteapi::kInteger && type.Value() <= sqliteapi::kNull ? type.Value() : 0;
}

DbResult<const char*> SqliteDbRecord::GetText(int index) {
  // The pointer belongs to SQLite. It holds until the statement is stepped, reset or finalized, or
  // until the same column is read in a form that needs a conversion, such as GetText16 after
  // GetText.
  const DbResult<const unsigned char*> text = Read<const unsigned char*>(Row(), index, &SqliteApiRoutines::column_text);
  if (!text) return text.Status();
  return reinterpret_cast<const char*>(text.Value());
}

DbStatus SqliteDbRecord::GetString(int index, std::string& value) {
  const DbResult<const char*> text = GetText(index);
  if (!text) return text.Status();
  // A NULL column leaves value as it was and still returns ok, so a caller that must tell the two
  // apart asks IsNull first. The copy ends at the first zero byte.
  if (text.Value() != nullptr) value.assign(text.Value());
  return DbStatus::Ok();
}

DbResult<const char16_t*> SqliteDbRecord::GetText16(int index) {
  const DbResult<const void*> text = Read<const void*>(Row(), index, &SqliteApiRoutines::column_text16);
  if (!text) return text.Status();
  return static_cast<const char16_t*>(text.Value());
}

DbStatus SqliteDbRecord::GetWString(int index, std::u16string& value) {
  const DbResult<const char16_t*> text = GetText16(index);
  if (!text) return text.Status();
  if (text.Value() != nullptr) value.assign(text.Value());
  return DbStatus::Ok();
}

DbResult<const void*> SqliteDbRecord::GetBlob(int index, int& size) {
  const DbResult<SqliteStatementCall> row = Row();
  if (!row) return row.Status();
  // A number is counted in its text form: an integer column holding 1234 gives 4 bytes.
  size = row.Value().api->column_bytes(row.Value().statement, index);
  // A NULL column and an empty blob both end here, as an ok result with a null pointer and size 0.
  if (size == 0) return nullptr;
  return row.Value().api->column_blob(row.Value().statement, index);
}

DbStatus SqliteDbRecord::GetBlob(int index, std::vector<uint8_t>& data) {
  const DbResult<SqliteStatementCall> row = Row();
  if (!row) return row.Status();
  const SqliteApiRoutines& api = *row.Value().api;
  const int size = api.column_bytes(row.Value().statement, index);
  // With nothing to copy, data keeps its earlier contents.
  if (size <= 0) return DbStatus::Ok();
  // The caller's vector grows to the blob's size: running out of memory fails the read.
  try {
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return LayerFailure(dberr::kMemoryNotEnough);
  }
  if (data.size() < static_cast<size_t>(size)) return LayerFailure(dberr::kMemoryNotEnough);
  const void* bytes = api.column_blob(row.Value().statement, index);
  // Copying would read through null here. The vector has already been resized by now, so its
  // contents mean nothing after this failure.
  if (bytes == nullptr) return LayerFailure(dberr::kInvalidPointerReturned);
  std::memcpy(data.data(), bytes, static_cast<size_t>(size));
  return DbStatus::Ok();
}

DbStatus SqliteDbRecord::Get(int index, DbValue& value) {
  // The value goes through double whatever the column's type: 9007199254740993, just above 2^53,
  // comes back as 9007199254740992, and NULL becomes 0.0.
  const DbResult<double> number = GetDouble(index);
  if (!number) return number.Status();
  value.SetDouble(number.Value());
  return DbStatus::Ok();
}

DbResult<bool> SqliteDbRecord::GetBool(int index) {
  const DbResult<int> number = Read<int>(Row(), index, &SqliteApiRoutines::column_int);
  if (!number) return number.Status();
  // The test is made on a 32-bit integer: 2 and -1 are true, while 0.5 is cut to 0 and so is
  // false, as NULL is.
  return number.Value() != 0;
}

DbResult<int8_t> SqliteDbRecord::GetChar(int index) {
  // Keeps the low 8 bits as a signed number: a stored 200 comes back as -56.
  return Read<int8_t>(Row(), index, &SqliteApiRoutines::column_int);
}

DbResult<int16_t> SqliteDbRecord::GetShort(int index) {
  // Keeps the low 16 bits: 70000 comes back as 4464.
  return Read<int16_t>(Row(), index, &SqliteApiRoutines::column_int);
}

DbResult<int32_t> SqliteDbRecord::GetInt(int index) {
  return Read<int32_t>(Row(), index, &SqliteApiRoutines::column_int);
}

DbResult<int64_t> SqliteDbRecord::GetInt64(int index) {
  return Read<int64_t>(Row(), index, &SqliteApiRoutines::column_int64);
}

DbResult<uint8_t> SqliteDbRecord::GetUChar(int index) {
  // 300 comes back as 44, and -1 as 255.
  return Read<uint8_t>(Row(), index, &SqliteApiRoutines::column_int);
}

DbResult<uint16_t> SqliteDbRecord::GetUShort(int index) {
  return Read<uint16_t>(Row(), index, &SqliteApiRoutines::column_int);
}

DbResult<uint32_t> SqliteDbRecord::GetUInt(int index) {
  // SQLite hands back the low 32 bits as a signed number and the cast makes them unsigned again:
  // 3000000000 arrives as -1294967296 and leaves as 3000000000.
  return Read<uint32_t>(Row(), index, &SqliteApiRoutines::column_int);
}

DbResult<uint64_t> SqliteDbRecord::GetUInt64(int index) {
  // SQLite's integers are signed, so a stored -1 comes back as 18446744073709551615.
  return Read<uint64_t>(Row(), index, &SqliteApiRoutines::column_int64);
}

DbResult<float> SqliteDbRecord::GetFloat(int index) {
  // Rounded from double to float: 16777217 comes back as 16777216.
  return Read<float>(Row(), index, &SqliteApiRoutines::column_double);
}

DbResult<double> SqliteDbRecord::GetDouble(int index) {
  return Read<double>(Row(), index, &SqliteApiRoutines::column_double);
}

// The lambda's int argument picks the overload by index, so this does not call itself.
DbResult<bool> SqliteDbRecord::IsNull(const std::u16string& name) {
  return ByName<DbResult<bool>>(IndexOf(name), [this](int index) { return IsNull(index); });
}
DbResult<int> SqliteDbRecord::GetColumnType(const std::u16string& name) {
  return ByName<DbResult<int>>(IndexOf(name), [this](int index) { return GetColumnType(index); });
}
DbResult<const char*> SqliteDbRecord::GetText(const std::u16string& name) {
  return ByName<DbResult<const char*>>(IndexOf(name), [this](int index) { return GetText(index); });
}
DbStatus SqliteDbRecord::GetString(const std::u16string& name, std::string& value) {
  return ByName<DbStatus>(IndexOf(name), [&](int index) { return GetString(index, value); });
}
DbResult<const char16_t*> SqliteDbRecord::GetText16(const std::u16string& name) {
  return ByName<DbResult<const char16_t*>>(IndexOf(name), [this](int index) { return GetText16(index); });
}
DbStatus SqliteDbRecord::GetWString(const std::u16string& name, std::u16string& value) {
  return ByName<DbStatus>(IndexOf(name), [&](int index) { return GetWString(index, value); });
}
// With an unknown name, size is not written.
DbResult<const void*> SqliteDbRecord::GetBlob(const std::u16string& name, int& size) {
  return ByName<DbResult<const void*>>(IndexOf(name), [&](int index) { return GetBlob(index, size); });
}
DbStatus SqliteDbRecord::GetBlob(const std::u16string& name, std::vector<uint8_t>& data) {
  return ByName<DbStatus>(IndexOf(name), [&](int index) { return GetBlob(index, data); });
}
DbStatus SqliteDbRecord::Get(const std::u16string& name, DbValue& value) {
  return ByName<DbStatus>(IndexOf(name), [&](int index) { return Get(index, value); });
}
DbResult<bool> SqliteDbRecord::GetBool(const std::u16string& name) {
  return ByName<DbResult<bool>>(IndexOf(name), [this](int index) { return GetBool(index); });
}
DbResult<int8_t> SqliteDbRecord::GetChar(const std::u16string& name) {
  return ByName<DbResult<int8_t>>(IndexOf(name), [this](int index) { return GetChar(index); });
}
DbResult<int16_t> SqliteDbRecord::GetShort(const std::u16string& name) {
  return ByName<DbResult<int16_t>>(IndexOf(name), [this](int index) { return GetShort(index); });
}
// Each call by name looks the name up again. The map changes only in the record set's Open, so a
// loop over many rows can ask GetColumnIndex once and read by index.
DbResult<int32_t> SqliteDbRecord::GetInt(const std::u16string& name) {
  return ByName<DbResult<int32_t>>(IndexOf(name), [this](int index) { return GetInt(index); });
}
DbResult<int64_t> SqliteDbRecord::GetInt64(const std::u16string& name) {
  return ByName<DbResult<int64_t>>(IndexOf(name), [this](int index) { return GetInt64(index); });
}
DbResult<uint8_t> SqliteDbRecord::GetUChar(const std::u16string& name) {
  return ByName<DbResult<uint8_t>>(IndexOf(name), [this](int index) { return GetUChar(index); });
}
DbResult<uint16_t> SqliteDbRecord::GetUShort(const std::u16string& name) {
  return ByName<DbResult<uint16_t>>(IndexOf(name), [this](int index) { return GetUShort(index); });
}
DbResult<uint32_t> SqliteDbRecord::GetUInt(const std::u16string& name) {
  return ByName<DbResult<uint32_t>>(IndexOf(name), [this](int index) { return GetUInt(index); });
}
DbResult<uint64_t> SqliteDbRecord::GetUInt64(const std::u16string& name) {
  return ByName<DbResult<uint64_t>>(IndexOf(name), [this](int index) { return GetUInt64(index); });
}
DbResult<float> SqliteDbRecord::GetFloat(const std::u16string& name) {
  return ByName<DbResult<float>>(IndexOf(name), [this](int index) { return GetFloat(index); });
}
DbResult<double> SqliteDbRecord::GetDouble(const std::u16string& name) {
  return ByName<DbResult<double>>(IndexOf(name), [this](int index) { return GetDouble(index); });
}
