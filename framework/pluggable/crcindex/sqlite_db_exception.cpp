/*
 * Builds the layer's error in one of two ways: from one of the layer's own codes, whose name
 * becomes the message, or from a failed SQLite call, whose result is mapped to a code and whose
 * message is read from the connection.
 */
#include "pluggable/crcindex/sqlite_db_exception.h"

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/sqlite_library.h"

namespace {

const char16_t* MessageOf(uint32_t errorCode) {
  switch (errorCode) {
    case dberr::kMultipleTransactionNotSupport:
      return u"TARN_ERR_DB_MULTIPLE_TRANSACTION_NOT_SUPPORT";
    case dberr::kConnectionNotOpened:
      return u"TARN_ERR_DB_CONNECTION_NOT_OPENED";
    case dberr::kStatementNotInitialized:
      return u"TARN_ERR_DB_STATEMENT_NOT_INITIALIZED";
    case dberr::kFunctionNotSupport:
      return u"TARN_ERR_DB_FUNCTION_NOT_SUPPORT";
    case dberr::kFieldNameNotExist:
      return u"TARN_ERR_DB_FIELD_NAME_NOT_EXIST";
    case dberr::kMemoryNotEnough:
      return u"TARN_ERR_DB_MEMORY_NOT_ENOUGH";
    case dberr::kInvalidPointerReturned:
      return u"TARN_ERR_DB_INVALID_POINTER_RETURNED";
    case dberr::kEndOfRecordset:
      return u"TARN_ERR_DB_END_OF_RECORDSET";
    default:
      return u"";
  }
}

}  // namespace

SqliteDbException::SqliteDbException(uint32_t errorCode)
    : m_uiDbType(dberr::kDbTypeSqlite), m_uiErrorCode(errorCode), m_strMessage(MessageOf(errorCode)) {}

SqliteDbException::SqliteDbException(SqliteConnectionHandle* connection, int sqliteResult)
    : m_uiDbType(dberr::kDbTypeSqlite), m_uiErrorCode(dberr::FromSqliteResult(sqliteResult)) {
  const SqliteApiRoutines* api = SqliteApi();
  // The code is already set by now, so without a connection or a loaded library the error still
  // carries it, only with no message.
  if (connection == nullptr || api == nullptr) return;
  const auto* text = static_cast<const char16_t*>(api->errmsg16(connection));
  // SQLite owns this text and may overwrite it at the next call on the connection, so it is
  // copied.
  if (text != nullptr) m_strMessage = text;
}
