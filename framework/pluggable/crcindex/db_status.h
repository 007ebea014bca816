// The outcome of a call of the database layer: a platform status (its kind, the system
// error SQLite saw, and as context SQLite's message or the name of the layer's code)
// with the layer's own code (db_error_codes.h), which the CRC index's log records print.
// DbResult is the same with the value of a call that succeeded.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/status.h"

class [[nodiscard]] DbStatus : public platform::Status {
 public:
  DbStatus() = default;
  // A failure: the status is not ok, and dbCode is one of the layer's codes.
  DbStatus(platform::Status status, uint32_t dbCode) : platform::Status(std::move(status)), m_uiDbCode(dbCode) {}

  static DbStatus Ok() { return DbStatus(); }

  // 0 when ok.
  uint32_t DbCode() const { return m_uiDbCode; }

 private:
  uint32_t m_uiDbCode = 0;
};

// One of the layer's own failures (a misuse, no memory): its kind, its name as context.
DbStatus LayerFailure(uint32_t dbCode);

template <typename T>
class [[nodiscard]] DbResult {
 public:
  // Implicit both, so that a function returns its value or its failure as it is.
  // An ok result holding value.
  DbResult(T value) : m_value(std::move(value)) {}
  // A failure. REQUIRES: status not ok.
  DbResult(DbStatus status) : m_status(std::move(status)) {}

  bool IsOk() const { return m_status.IsOk(); }
  explicit operator bool() const { return IsOk(); }
  const DbStatus& Status() const { return m_status; }
  // T's default value after a failure.
  const T& Value() const { return m_value; }

 private:
  DbStatus m_status;
  T m_value{};
};
