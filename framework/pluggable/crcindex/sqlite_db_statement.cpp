/*
 * Runs one SQL statement on a SQLite connection through the entry-point table that is loaded at
 * run time. Prepare compiles the text, the Bind overloads fill its parameters, Step advances it,
 * and Reset or Finalize ends the run. Calls on the compiled statement first go through Prepared,
 * so using the object before Prepare or after Finalize returns a failure status and does not enter
 * SQLite. The record set is a member that reads rows from this same statement, so stepping,
 * resetting or finalizing here also moves or ends what the record set shows.
 */
#include "pluggable/crcindex/sqlite_db_statement.h"

#include <climits>

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/sqlite_db_layer.h"
#include "pluggable/crcindex/sqlite_library.h"
#include "pluggable/crcindex/sqlite_status.h"

namespace {

// SQLite takes byte counts as int; a negative one has no defined meaning for blobs.
DbResult<int> ByteCount(int units, int unitSize) {
  if (units < 0) return SqliteFailure(nullptr, sqliteapi::kMisuse);
  // Dividing the limit avoids overflowing the product: with 2-byte units 1073741823 is accepted
  // and gives 2147483646 bytes, while one unit more is refused.
  if (units > INT_MAX / unitSize) return SqliteFailure(nullptr, sqliteapi::kTooBig);
  return units * unitSize;
}

}  // namespace

DbResult<SqliteStatementCall> SqliteDbStatement::Prepared() const {
  const SqliteApiRoutines* api = SqliteApi();
  // Both are checked because the library can be unloaded while this object still holds its old
  // handle.
  if (api == nullptr || m_hStatement == nullptr) return LayerFailure(dberr::kStatementNotInitialized);
  return SqliteStatementCall{api, m_hStatement};
}

DbStatus SqliteDbStatement::Check(int result) const {
  if (result != sqliteapi::kOk) return SqliteFailure(m_hConnection, result);
  return DbStatus::Ok();
}

DbStatus SqliteDbStatement::Prepare(DbLayer* connection, std::u16string_view sql) {
  // The cast gives null for a null pointer and for a layer of another kind, and both are reported
  // as a connection that is not open.
  auto* layer = dynamic_cast<SqliteDbLayer*>(connection);
  if (layer == nullptr || !layer->IsOpen()) return LayerFailure(dberr::kConnectionNotOpened);
  const SqliteApiRoutines* api = SqliteApi();
  if (api == nullptr) return LayerFailure(dberr::kStatementNotInitialized);
  // Keeps the doubled byte count below within int. Failures up to this point leave an earlier
  // statement usable; a failure of the compile itself leaves none, because Finalize has run by
  // then.
  if (sql.size() > static_cast<size_t>(INT_MAX / 2)) return SqliteFailure(nullptr, sqliteapi::kTooBig);
  // A statement prepared before belongs to this object: release it rather than lose it.
  Finalize();
  m_hConnection = layer->Handle();
  SqliteStatementHandle* statement = nullptr;
  // The length is passed in bytes, so the view needs no terminator. The null last argument drops
  // the tail: SQLite compiles the first statement of the text and ignores what follows it.
  const int result =
      api->prepare16_v2(m_hConnection, sql.data(), static_cast<int>(sql.size() * 2), &statement, nullptr);
  if (result != sqliteapi::kOk) return SqliteFailure(m_hConnection, result);
  // Text without any SQL, such as a lone comment, compiles to a null handle with an OK result;
  // later calls then fail in Prepared.
  m_hStatement = statement;
  m_bEndOfRows = false;
  return DbStatus::Ok();
}

DbResult<int> SqliteDbStatement::Step() {
  const DbResult<SqliteStatementCall> call = Prepared();
  if (!call) return call.Status();
  const int result = call.Value().api->step(call.Value().statement);
  if (result == sqliteapi::kRow || result == sqliteapi::kOk) return result;
  if (result == sqliteapi::kDone) {
    // Only Prepare and Reset clear this mark, so call Reset before running the statement again.
    m_bEndOfRows = true;
    return result;
  }
  return SqliteFailure(m_hConnection, result);
}

// A single step: an INSERT or UPDATE normally runs to done, while a statement that yields rows
// stops on its first one.
DbResult<int> SqliteDbStatement::Execute() { return Step(); }

// Steps before opening the record set, so the set starts on the first row, or with AtEnd already
// true when the result is empty. The returned pointer is to a member: it lives as long as this
// statement, and the next query reuses it.
DbResult<DbRecordSet*> SqliteDbStatement::ExecuteQuery() {
  const DbResult<int> stepped = Step();
  if (!stepped) return stepped.Status();
  const DbResult<DbStatement*> opened = m_recordSet.Open(this);
  if (!opened) return opened.Status();
  return &m_recordSet;
}

DbStatus SqliteDbStatement::Reset() {
  const DbResult<SqliteStatementCall> call = Prepared();
  if (!call) return call.Status();
  // SQLite returns the error of the last failed step here, so a failure does not mean that the
  // reset was refused; the end mark is therefore cleared before the result is checked. Bound
  // values survive a reset.
  const int result = call.Value().api->reset(call.Value().statement);
  m_bEndOfRows = false;
  return Check(result);
}

// May be called repeatedly: the handle is cleared after the first release, so SQLite does not get
// it twice.
void SqliteDbStatement::Finalize() {
  if (m_hStatement != nullptr) {
    const SqliteApiRoutines* api = SqliteApi();
    if (api != nullptr) api->finalize(m_hStatement);
  }
  m_hStatement = nullptr;
  m_hConnection = nullptr;
}

// The entry's parameter types and the caller's argument types are deduced separately, so that
// ordinary conversions happen at the call. SQLite numbers parameters from 1 and refuses an index
// out of range, as well as a bind on a statement that was stepped and not yet reset; both come
// back through Check.
template <typename... Params, typename... Args>
DbStatus SqliteDbStatement::BindWith(int (*SqliteApiRoutines::*entry)(SqliteStatementHandle*, int, Params...),
                                     int index, Args... args) {
  const DbResult<SqliteStatementCall> call = Prepared();
  if (!call) return call.Status();
  return Check((call.Value().api->*entry)(call.Value().statement, index, args...));
}

DbStatus SqliteDbStatement::BindNull(int index) { return BindWith(&SqliteApiRoutines::bind_null, index); }

DbStatus SqliteDbStatement::Bind(int index, double value) {
  return BindWith(&SqliteApiRoutines::bind_double, index, value);
}

DbStatus SqliteDbStatement::Bind(int index, float value) { return Bind(index, static_cast<double>(value)); }

DbStatus SqliteDbStatement::Bind(int index, uint64_t value) {
  // Same bits again: 2^63 and above are stored as negative, so SQL comparisons order them below 0.
  return BindWith(&SqliteApiRoutines::bind_int64, index, static_cast<int64_t>(value));
}

// Same bits: 2^31 and above are held as negative integers and read back by GetUInt.
DbStatus SqliteDbStatement::Bind(int index, uint32_t value) {
  return BindWith(&SqliteApiRoutines::bind_int, index, static_cast<int>(value));
}

DbStatus SqliteDbStatement::Bind(int index, uint16_t value) { return Bind(index, static_cast<int32_t>(value)); }

DbStatus SqliteDbStatement::Bind(int index, uint8_t value) { return Bind(index, static_cast<int32_t>(value)); }

DbStatus SqliteDbStatement::Bind(int index, int64_t value) {
  return BindWith(&SqliteApiRoutines::bind_int64, index, value);
}

DbStatus SqliteDbStatement::Bind(int index, int32_t value) {
  return BindWith(&SqliteApiRoutines::bind_int, index, static_cast<int>(value));
}

DbStatus SqliteDbStatement::Bind(int index, int16_t value) { return Bind(index, static_cast<int32_t>(value)); }

DbStatus SqliteDbStatement::Bind(int index, int8_t value) { return Bind(index, static_cast<int32_t>(value)); }

DbStatus SqliteDbStatement::Bind(int index, bool value) { return Bind(index, static_cast<int32_t>(value ? 1 : 0)); }

DbStatus SqliteDbStatement::Bind(int index, const DbValue& value) { return Bind(index, value.GetDouble()); }

DbStatus SqliteDbStatement::Bind(int index, const void* data, int size) {
  // An empty blob is stored as NULL, not as a blob of length zero, and the pointer is not looked
  // at.
  if (size == 0) return BindNull(index);
  const DbResult<int> bytes = ByteCount(size, 1);
  if (!bytes) return bytes.Status();
  // Transient makes SQLite copy the bytes during the call, so the caller may free or change the
  // buffer afterwards.
  return BindWith(&SqliteApiRoutines::bind_blob, index, data, bytes.Value(), sqliteapi::Transient());
}

DbStatus SqliteDbStatement::Bind(int index, const char16_t* text, int length) {
  if (length == 0) return BindNull(index);
  // The length counts UTF-16 units, not bytes: 3 units become 6 bytes.
  const DbResult<int> bytes = ByteCount(length, 2);
  if (!bytes) return bytes.Status();
  return BindWith(&SqliteApiRoutines::bind_text16, index, static_cast<const void*>(text), bytes.Value(),
                  sqliteapi::Transient());
}

DbStatus SqliteDbStatement::Bind(int index, const char* text, int length) {
  if (length == 0) return BindNull(index);
  // SQLite would take a negative length as "up to the terminator"; ByteCount refuses it, so
  // callers must pass the real length.
  const DbResult<int> bytes = ByteCount(length, 1);
  if (!bytes) return bytes.Status();
  return BindWith(&SqliteApiRoutines::bind_text, index, text, bytes.Value(), sqliteapi::Transient());
}

DbStatus SqliteDbStatement::Bind(int index, const std::vector<uint8_t>& data) {
  if (data.empty()) return BindNull(index);
  // Without this check the narrowing cast could bind a fragment: a size of 2^32 + 5 would become
  // 5.
  if (data.size() > static_cast<size_t>(INT_MAX)) return SqliteFailure(nullptr, sqliteapi::kTooBig);
  return Bind(index, static_cast<const void*>(data.data()), static_cast<int>(data.size()));
}

DbStatus SqliteDbStatement::Bind(int index, const std::u16string& text) {
  // This guards the cast alone. A text of 1.5 billion units passes here and is refused by
  // ByteCount in the overload below, where the bytes are counted.
  if (text.size() > static_cast<size_t>(INT_MAX)) return SqliteFailure(nullptr, sqliteapi::kTooBig);
  return Bind(index, text.data(), static_cast<int>(text.size()));
}

DbStatus SqliteDbStatement::Bind(int index, const std::string& text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return SqliteFailure(nullptr, sqliteapi::kTooBig);
  return Bind(index, text.data(), static_cast<int>(text.size()));
}

// The value belongs to the connection, not to this statement: read it before another insert on the
// same connection, and before Finalize.
DbResult<int64_t> SqliteDbStatement::GetLastInsertRowId() {
  const DbResult<SqliteStatementCall> call = Prepared();
  if (!call) return call.Status();
  return call.Value().api->last_insert_rowid(m_hConnection);
}

// SQLite counts the rows of the connection's latest INSERT, UPDATE or DELETE; a SELECT leaves the
// number as it was.
DbResult<int> SqliteDbStatement::GetChanges() {
  const DbResult<SqliteStatementCall> call = Prepared();
  if (!call) return call.Status();
  return call.Value().api->changes(m_hConnection);
}

DbResult<int> SqliteDbStatement::GetChangedRows() { return GetChanges(); }
