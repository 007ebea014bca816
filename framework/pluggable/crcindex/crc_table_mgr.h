// The CRC index: an in-memory SQLite table from CRC entries to the path hashes of the
// files that carry them, so that a CRC difference removes exactly the affected records.
// Rows are (CRCHash, PathHash), unique; CRCHash is the one-at-a-time hash of an 18-byte
// CRC key. Both are held with the bits of unsigned 32-bit values. Indexes on both
// columns: a CRC difference looks files up by CRC hash and drops their rows by path hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pluggable/crcindex/db_interfaces.h"
#include "pluggable/crcindex/sqlite_library.h"
#include "pluggable/store/lock_event.h"

class CWideTextStream;

class CCRCTableMgr {
 public:
  static constexpr size_t kCrcKeyBytes = 18;

  // Holds the SQLite library for as long as the index exists.
  CCRCTableMgr();
  ~CCRCTableMgr();
  CCRCTableMgr(const CCRCTableMgr&) = delete;
  CCRCTableMgr& operator=(const CCRCTableMgr&) = delete;

  // A new, empty database; false when the library is not loaded or the table cannot
  // be made.
  bool InitCRCTable();
  // Closes the database; its rows are gone.
  void unInitCRCTable();
  // True when the row was added or was already there.
  bool InsertCRC(const uint8_t* crcKey, uint32_t pathHash);
  // Appends the path hashes of every file that carries the key, then removes all rows
  // of those files. False when the files cannot all be listed or removed; rows removed
  // before a failure stay removed.
  bool PurgeCRCwithCRCDiff(const uint8_t* crcKey, std::vector<uint32_t>& pathHashes);
  bool ResetCRCTable();
  // A title line, then "pathHash\tcrcHash\n" per row in unsigned decimal.
  bool DumpCRCTable(CWideTextStream& out);

 private:
  // The statement of slot, prepared with sql on first use and kept for reuse.
  DbResult<DbStatement*> Reusable(std::shared_ptr<DbStatement>& slot, const char16_t* sql) RTS_REQUIRES(m_lock);
  void DiscardReusable() RTS_REQUIRES(m_lock);
  // The steps of the operations above; the first failure ends each.
  DbStatus CreateTables() RTS_REQUIRES(m_lock);
  DbStatus Insert(uint32_t crcHash, uint32_t pathHash) RTS_REQUIRES(m_lock);
  DbStatus Purge(uint32_t crcHash, std::vector<uint32_t>& pathHashes) RTS_REQUIRES(m_lock);
  DbStatus EmptyTable() RTS_REQUIRES(m_lock);
  DbStatus DumpRows(CWideTextStream& out) RTS_REQUIRES(m_lock);

  // The library, held before and released after every other member: nothing of the
  // database outlives it.
  SqliteLibraryHold m_libraryHold;
  // Every use of the connection runs under this lock: the connection and the kept
  // statements are shared by all host threads, and an error message must be read
  // before another thread's call replaces it. A leaf lock: no other lock of the
  // plug-in is taken while it is held.
  CLockEvent m_lock;
  std::shared_ptr<DbLayer> m_pDbLayer RTS_GUARDED_BY(m_lock);
  std::shared_ptr<DbStatement> m_pInsertStatement RTS_GUARDED_BY(m_lock);
  std::shared_ptr<DbStatement> m_pSelectStatement RTS_GUARDED_BY(m_lock);
  std::shared_ptr<DbStatement> m_pDeleteStatement RTS_GUARDED_BY(m_lock);
};
