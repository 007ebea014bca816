// The database layer's own codes, which its statuses carry beside their kind and the CRC
// index's log records print. A failed SQLite call gives kSqliteBase with the low 16 bits
// of SQLite's result code.
#pragma once

#include <cstdint>

namespace dberr {

constexpr uint32_t kDbTypeSqlite = 1;

// No database object can be made: the library is not loaded, or memory ran out. Not
// SQLite's failure: the CRC index fails the operation without a log record of its own.
constexpr uint32_t kUnavailable = 0xe0130003u;
constexpr uint32_t kMultipleTransactionNotSupport = 0xe0130002u;
constexpr uint32_t kConnectionNotOpened = 0xe0130004u;
constexpr uint32_t kStatementNotInitialized = 0xe0130005u;
constexpr uint32_t kFunctionNotSupport = 0xe0130006u;
constexpr uint32_t kFieldNameNotExist = 0xe0130007u;
constexpr uint32_t kMemoryNotEnough = 0xe0130008u;
constexpr uint32_t kInvalidPointerReturned = 0xe0130009u;
constexpr uint32_t kEndOfRecordset = 0xe013000au;
constexpr uint32_t kSqliteBase = 0xe0140000u;

constexpr uint32_t FromSqliteResult(int result) { return kSqliteBase | (static_cast<uint32_t>(result) & 0xffffu); }

}  // namespace dberr
