#include "pluggable/crcindex/sqlite_db_statement.h"

#include <climits>

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/sqlite_db_exception.h"
#include "pluggable/crcindex/sqlite_db_layer.h"
#include "pluggable/crcindex/sqlite_library.h"

namespace {

constexpr int kSqliteTooBig = 18;
constexpr int kSqliteMisuse = 21;

const SqliteApiRoutines& Api() {
  const SqliteApiRoutines* api = SqliteApi();
  if (api == nullptr) throw SqliteDbException(dberr::kStatementNotInitialized);
  return *api;
}

// SQLite takes byte counts as int; a negative one has no defined meaning for blobs.
int ByteCount(int units, int unitSize) {
  if (units < 0) throw SqliteDbException(nullptr, kSqliteMisuse);
  if (units > INT_MAX / unitSize) throw SqliteDbException(nullptr, kSqliteTooBig);
  return units * unitSize;
}

}  // namespace

SqliteStatementHandle* SqliteDbStatement::Prepared() const {
  if (m_hStatement == nullptr) throw SqliteDbException(dberr::kStatementNotInitialized);
  return m_hStatement;
}

void SqliteDbStatement::Check(int result) const {
  if (result != sqliteapi::kOk) throw SqliteDbException(m_hConnection, result);
}

void SqliteDbStatement::Prepare(DbLayer* connection, const std::u16string& sql) {
  auto* layer = dynamic_cast<SqliteDbLayer*>(connection);
  if (layer == nullptr || !layer->IsOpen()) throw SqliteDbException(dberr::kConnectionNotOpened);
  const SqliteApiRoutines& api = Api();
  if (sql.size() > static_cast<size_t>(INT_MAX / 2)) throw SqliteDbException(nullptr, kSqliteTooBig);
  // A statement prepared before belongs to this object: release it rather than lose it.
  Finalize();
  m_hConnection = layer->Handle();
  SqliteStatementHandle* statement = nullptr;
  const int result =
      api.prepare16_v2(m_hConnection, sql.c_str(), static_cast<int>(sql.size() * 2), &statement, nullptr);
  if (result != sqliteapi::kOk) throw SqliteDbException(m_hConnection, result);
  m_hStatement = statement;
  m_bEndOfRows = false;
}

int SqliteDbStatement::Step() {
  const int result = Api().step(Prepared());
  if (result == sqliteapi::kRow || result == sqliteapi::kOk) return result;
  if (result == sqliteapi::kDone) {
    m_bEndOfRows = true;
    return result;
  }
  throw SqliteDbException(m_hConnection, result);
}

int SqliteDbStatement::Execute() { return Step(); }

DbRecordSet* SqliteDbStatement::ExecuteQuery() {
  Step();
  m_recordSet.Open(this);
  return &m_recordSet;
}

void SqliteDbStatement::Reset() {
  const int result = Api().reset(Prepared());
  m_bEndOfRows = false;
  Check(result);
}

void SqliteDbStatement::Finalize() {
  if (m_hStatement != nullptr) {
    const SqliteApiRoutines* api = SqliteApi();
    if (api != nullptr) api->finalize(m_hStatement);
  }
  m_hStatement = nullptr;
  m_hConnection = nullptr;
}

void SqliteDbStatement::BindNull(int index) { Check(Api().bind_null(Prepared(), index)); }

void SqliteDbStatement::Bind(int index, double value) { Check(Api().bind_double(Prepared(), index, value)); }

void SqliteDbStatement::Bind(int index, float value) { Bind(index, static_cast<double>(value)); }

void SqliteDbStatement::Bind(int index, uint64_t value) {
  Check(Api().bind_int64(Prepared(), index, static_cast<int64_t>(value)));
}

// Same bits: 2^31 and above are held as negative integers and read back by GetUInt.
void SqliteDbStatement::Bind(int index, uint32_t value) {
  Check(Api().bind_int(Prepared(), index, static_cast<int>(value)));
}

void SqliteDbStatement::Bind(int index, uint16_t value) { Bind(index, static_cast<int32_t>(value)); }

void SqliteDbStatement::Bind(int index, uint8_t value) { Bind(index, static_cast<int32_t>(value)); }

void SqliteDbStatement::Bind(int index, int64_t value) { Check(Api().bind_int64(Prepared(), index, value)); }

void SqliteDbStatement::Bind(int index, int32_t value) { Check(Api().bind_int(Prepared(), index, value)); }

void SqliteDbStatement::Bind(int index, int16_t value) { Bind(index, static_cast<int32_t>(value)); }

void SqliteDbStatement::Bind(int index, int8_t value) { Bind(index, static_cast<int32_t>(value)); }

void SqliteDbStatement::Bind(int index, bool value) { Bind(index, static_cast<int32_t>(value ? 1 : 0)); }

void SqliteDbStatement::Bind(int index, const DbValue& value) { Bind(index, value.GetDouble()); }

void SqliteDbStatement::Bind(int index, const void* data, int size) {
  if (size == 0) return BindNull(index);
  const int bytes = ByteCount(size, 1);
  Check(Api().bind_blob(Prepared(), index, data, bytes, sqliteapi::Transient()));
}

void SqliteDbStatement::Bind(int index, const char16_t* text, int length) {
  if (length == 0) return BindNull(index);
  const int bytes = ByteCount(length, 2);
  Check(Api().bind_text16(Prepared(), index, text, bytes, sqliteapi::Transient()));
}

void SqliteDbStatement::Bind(int index, const char* text, int length) {
  if (length == 0) return BindNull(index);
  const int bytes = ByteCount(length, 1);
  Check(Api().bind_text(Prepared(), index, text, bytes, sqliteapi::Transient()));
}

void SqliteDbStatement::Bind(int index, const std::vector<uint8_t>& data) {
  if (data.empty()) return BindNull(index);
  if (data.size() > static_cast<size_t>(INT_MAX)) throw SqliteDbException(nullptr, kSqliteTooBig);
  Bind(index, static_cast<const void*>(data.data()), static_cast<int>(data.size()));
}

void SqliteDbStatement::Bind(int index, const std::u16string& text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) throw SqliteDbException(nullptr, kSqliteTooBig);
  Bind(index, text.data(), static_cast<int>(text.size()));
}

void SqliteDbStatement::Bind(int index, const std::string& text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) throw SqliteDbException(nullptr, kSqliteTooBig);
  Bind(index, text.data(), static_cast<int>(text.size()));
}

int64_t SqliteDbStatement::GetLastInsertRowId() {
  Prepared();
  return Api().last_insert_rowid(m_hConnection);
}

int SqliteDbStatement::GetChanges() {
  Prepared();
  return Api().changes(m_hConnection);
}

int SqliteDbStatement::GetChangedRows() { return GetChanges(); }
