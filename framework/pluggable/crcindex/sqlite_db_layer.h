// A connection over SQLite.
#pragma once

#include "pluggable/crcindex/db_interfaces.h"
#include "pluggable/crcindex/sqlite_api.h"

class SqliteDbLayer : public DbLayer {
 public:
  SqliteDbLayer() = default;
  ~SqliteDbLayer() override;
  SqliteDbLayer(const SqliteDbLayer&) = delete;
  SqliteDbLayer& operator=(const SqliteDbLayer&) = delete;

  uint32_t GetDbType() override;
  // Closes an open connection first; then the connection settings favour speed over
  // durability: 4096-byte pages, 256 cached pages, no journal, exclusive locking.
  DbStatus Open(const std::u16string& path) override;
  // Finalizes every statement still prepared on the connection. Cannot fail.
  void Close() override;
  bool IsOpen() override;
  DbStatus BeginTransaction() override;
  DbStatus CommitTransaction() override;
  DbStatus RollbackTransaction() override;

  // For the statements prepared on this connection.
  SqliteConnectionHandle* Handle() const { return m_hConnection; }

 private:
  DbStatus ExecTransactionCommand(const char* sql, bool inTransactionAfter);

  SqliteConnectionHandle* m_hConnection = nullptr;
  bool m_bInTransaction = false;
};
