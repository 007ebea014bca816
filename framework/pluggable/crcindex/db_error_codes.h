// Error codes the database layer throws. A failed SQLite call gives kSqliteBase with the
// low 16 bits of SQLite's result code.
#pragma once

#include <cstdint>

namespace dberr {

constexpr uint32_t kDbTypeSqlite = 1;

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
