#include "pluggable/crcindex/db_status.h"

#include "pluggable/crcindex/db_error_codes.h"

namespace {

struct LayerCode {
  uint32_t dbCode;
  platform::StatusCode kind;
  const char16_t* name;
};

// A statement or connection that is not there, an operation the layer does not do, a
// column the query does not return.
constexpr LayerCode kLayerCodes[] = {
    // Never logged, and made without allocating: also when memory has run out.
    {dberr::kUnavailable, platform::StatusCode::kNotSupported, u""},
    {dberr::kMultipleTransactionNotSupport, platform::StatusCode::kNotSupported,
     u"TARN_ERR_DB_MULTIPLE_TRANSACTION_NOT_SUPPORT"},
    {dberr::kConnectionNotOpened, platform::StatusCode::kNotFound, u"TARN_ERR_DB_CONNECTION_NOT_OPENED"},
    {dberr::kStatementNotInitialized, platform::StatusCode::kNotFound, u"TARN_ERR_DB_STATEMENT_NOT_INITIALIZED"},
    {dberr::kFunctionNotSupport, platform::StatusCode::kNotSupported, u"TARN_ERR_DB_FUNCTION_NOT_SUPPORT"},
    {dberr::kFieldNameNotExist, platform::StatusCode::kNotFound, u"TARN_ERR_DB_FIELD_NAME_NOT_EXIST"},
    {dberr::kMemoryNotEnough, platform::StatusCode::kNoMemory, u"TARN_ERR_DB_MEMORY_NOT_ENOUGH"},
    {dberr::kInvalidPointerReturned, platform::StatusCode::kIoError, u"TARN_ERR_DB_INVALID_POINTER_RETURNED"},
    {dberr::kEndOfRecordset, platform::StatusCode::kNotFound, u"TARN_ERR_DB_END_OF_RECORDSET"},
};

}  // namespace

DbStatus LayerFailure(uint32_t dbCode) {
  for (const LayerCode& code : kLayerCodes) {
    if (code.dbCode == dbCode) return DbStatus(platform::Status(code.kind, code.name), dbCode);
  }
  return DbStatus(platform::Status(platform::StatusCode::kIoError, u""), dbCode);
}
