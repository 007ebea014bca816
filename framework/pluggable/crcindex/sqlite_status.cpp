/*
 * Turns a SQLite result code into a DbStatus that carries a platform kind, the OS error, the
 * layer's own code and, if wanted, SQLite's message. Both public failure functions run through
 * Failure and differ only in asking for the message.
 */
#include "pluggable/crcindex/sqlite_status.h"

#include <string_view>

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/sqlite_library.h"

namespace {

DbStatus Failure(SqliteConnectionHandle* connection, int result, bool withMessage) {
  const SqliteApiRoutines* api = SqliteApi();
  uint32_t systemError = 0;
  std::u16string_view message;
  // Without a connection or a loaded table the kind rests on the result alone, with an empty
  // message and OS error 0.
  if (connection != nullptr && api != nullptr) {
    systemError = static_cast<uint32_t>(api->system_errno(connection));
    const auto* text = static_cast<const char16_t*>(withMessage ? api->errmsg16(connection) : nullptr);
    if (text != nullptr) message = text;
  }
  return DbStatus(platform::Status(SqliteResultKind(result, systemError), message, systemError),
                  dberr::FromSqliteResult(result));
}

}  // namespace

platform::StatusCode SqliteResultKind(int result, uint32_t systemError) {
  // The low byte is the primary code: SQLITE_IOERR_READ, 266, gives 10, the plain I/O error.
  switch (result & 0xff) {
    case sqliteapi::kNoMemory:
      return platform::StatusCode::kNoMemory;
    case sqliteapi::kFull:
      return platform::StatusCode::kNoSpace;
    case sqliteapi::kCorrupt:
    case sqliteapi::kNotADatabase:
      return platform::StatusCode::kCorrupt;
    case sqliteapi::kBusy:
    case sqliteapi::kLocked:
      return platform::StatusCode::kBusy;
    case sqliteapi::kPermission:
    case sqliteapi::kReadOnly:
    case sqliteapi::kAuthorization:
      return platform::StatusCode::kNoAccess;
    case sqliteapi::kTooBig:
      return platform::StatusCode::kTooLarge;
    case sqliteapi::kCantOpen:
      return systemError != 0 ? platform::SystemErrorKind(systemError) : platform::StatusCode::kNotFound;
    case sqliteapi::kIoError:
      return systemError != 0 ? platform::SystemErrorKind(systemError) : platform::StatusCode::kIoError;
    // Misuse, among others, lands here; the layer code still receives the full result.
    default:
      return platform::StatusCode::kIoError;
  }
}

DbStatus SqliteFailure(SqliteConnectionHandle* connection, int result) { return Failure(connection, result, true); }

DbStatus SqliteFailureWithoutMessage(SqliteConnectionHandle* connection, int result) {
  return Failure(connection, result, false);
}
