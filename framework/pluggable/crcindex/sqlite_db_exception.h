// The database layer's error over SQLite.
#pragma once

#include <cstdint>
#include <string>

#include "pluggable/crcindex/db_interfaces.h"
#include "pluggable/crcindex/sqlite_api.h"

class SqliteDbException : public DbException {
 public:
  // A misuse of the layer: one of the layer's own codes, with its name as the message.
  explicit SqliteDbException(uint32_t errorCode);
  // A failed SQLite call: the SQLite-derived code and, when there is a connection, its
  // message. REQUIRES: called right after the failing call, before any other on it.
  SqliteDbException(SqliteConnectionHandle* connection, int sqliteResult);
  SqliteDbException(const SqliteDbException& other) = default;
  SqliteDbException& operator=(const SqliteDbException& other) = default;
  ~SqliteDbException() override = default;

  uint32_t GetDbType() const override { return m_uiDbType; }
  uint32_t GetErrorCode() const override { return m_uiErrorCode; }
  const char16_t* GetErrorMessage() const override { return m_strMessage.c_str(); }

 private:
  uint32_t m_uiDbType;
  uint32_t m_uiErrorCode;
  std::u16string m_strMessage;
};
