#include "pluggable/crcindex/crc_table_mgr.h"

#include <cstdio>

#include "common/log/log_record.h"
#include "common/log/wide_text_stream.h"
#include "pluggable/crcindex/db_factory.h"
#include "pluggable/crcindex/sqlite_api.h"
#include "pluggable/crcindex/sqlite_db_exception.h"
#include "pluggable/crcindex/sqlite_library.h"
#include "pluggable/store/hash_table.h"

namespace {

constexpr char16_t kLogSource[] = u"CRCTableMgr";

constexpr char16_t kMemoryDatabase[] = u":memory:";
constexpr char16_t kCreateTableSql[] =
    u"CREATE TABLE IF NOT EXISTS CRCmap(CRCHash INTEGER, PathHash INTEGER, UNIQUE(CRCHash, PathHash))";
constexpr char16_t kCreateIndexSql[] = u"CREATE INDEX IF NOT EXISTS CRC_Index ON CRCmap(CRCHash)";
// Removing a file's rows looks them up by path hash: without this index each file of a
// CRC difference costs a scan of the whole table.
constexpr char16_t kCreatePathIndexSql[] = u"CREATE INDEX IF NOT EXISTS PathHash_Index ON CRCmap(PathHash)";
constexpr char16_t kInsertSql[] = u"INSERT OR IGNORE INTO CRCmap(CRCHash, PathHash) values(?, ?)";
constexpr char16_t kSelectSql[] = u"SELECT PathHash FROM CRCmap WHERE CRCHash=(?)";
constexpr char16_t kDeleteSql[] = u"DELETE FROM CRCmap WHERE PathHash=(?)";
constexpr char16_t kEmptySql[] = u"DELETE FROM CRCmap";
constexpr char16_t kListSql[] = u"SELECT * FROM CRCmap;";
constexpr char16_t kPathHashColumn[] = u"PathHash";
constexpr char16_t kCrcHashColumn[] = u"CRCHash";
constexpr char16_t kDumpTitle[] = u"*****************QXSM Cache Table Info****************************\n";

uint32_t CrcHash(const uint8_t* crcKey) { return ht_hash(crcKey, CCRCTableMgr::kCrcKeyBytes); }

// Finalizes a one-off statement however the operation ends, so that a failed
// operation leaves no statement prepared on the shared connection.
class CFinalizeOnExit {
 public:
  explicit CFinalizeOnExit(std::shared_ptr<DbStatement>& statement) : m_statement(statement) {}
  ~CFinalizeOnExit() {
    if (m_statement) m_statement->Finalize();
  }
  CFinalizeOnExit(const CFinalizeOnExit&) = delete;
  CFinalizeOnExit& operator=(const CFinalizeOnExit&) = delete;

 private:
  std::shared_ptr<DbStatement>& m_statement;
};

// MoveNext ends the rows quietly on a failing step; a list cut short by an error
// must not pass for the whole list.
void RequireRowOrDone(int stepResult) {
  if (stepResult != sqliteapi::kRow && stepResult != sqliteapi::kDone) {
    throw SqliteDbException(nullptr, stepResult);
  }
}

}  // namespace

CCRCTableMgr::CCRCTableMgr() { AcquireSqliteLibrary(); }

CCRCTableMgr::~CCRCTableMgr() {
  unInitCRCTable();
  ReleaseSqliteLibrary();
  CLockGuard guard(m_lock);
  m_pDbLayer.reset();
}

DbStatement* CCRCTableMgr::Reusable(std::shared_ptr<DbStatement>& slot, const char16_t* sql) {
  if (slot) return slot.get();
  std::shared_ptr<DbStatement> statement = CreateDbStatement();
  if (!statement) return nullptr;
  statement->Prepare(m_pDbLayer.get(), sql);
  slot = std::move(statement);
  return slot.get();
}

void CCRCTableMgr::DiscardReusable() {
  for (std::shared_ptr<DbStatement>* slot : {&m_pInsertStatement, &m_pSelectStatement, &m_pDeleteStatement}) {
    if (*slot) (*slot)->Finalize();
    slot->reset();
  }
}

bool CCRCTableMgr::InitCRCTable() {
  CLockGuard guard(m_lock);
  try {
    // Statements kept for the previous connection die with it.
    DiscardReusable();
    m_pDbLayer = CreateDbLayer();
    std::shared_ptr<DbStatement> statement = CreateDbStatement();
    if (!m_pDbLayer) return false;
    if (!statement) return false;
    CFinalizeOnExit finalize(statement);
    m_pDbLayer->Open(kMemoryDatabase);
    for (const char16_t* sql : {kCreateTableSql, kCreateIndexSql, kCreatePathIndexSql}) {
      statement->Prepare(m_pDbLayer.get(), sql);
      statement->Execute();
      statement->Finalize();
    }
    return true;
  } catch (const DbException& e) {
    RTS_LOG(5, "CCRCTableMgr::InitCRCTable ", e.GetErrorCode(), ", ", e.GetErrorMessage());
  } catch (...) {
  }
  return false;
}

void CCRCTableMgr::unInitCRCTable() {
  CLockGuard guard(m_lock);
  try {
    if (!m_pDbLayer || !m_pDbLayer->IsOpen()) return;
    DiscardReusable();
    m_pDbLayer->Close();
    m_pDbLayer.reset();
  } catch (const DbException& e) {
    RTS_LOG(5, "CCRCTableMgr::unInitCRCTable ", e.GetErrorCode(), ", ", e.GetErrorMessage());
  } catch (...) {
  }
}

bool CCRCTableMgr::InsertCRC(const uint8_t* crcKey, uint32_t pathHash) {
  if (crcKey == nullptr) return false;
  CLockGuard guard(m_lock);
  try {
    DbStatement* insert = Reusable(m_pInsertStatement, kInsertSql);
    if (insert == nullptr) return false;
    insert->Bind(1, CrcHash(crcKey));
    insert->Bind(2, pathHash);
    // A pair already present is ignored by the statement and still counts as added.
    insert->Execute();
    insert->Reset();
    return true;
  } catch (const DbException& e) {
    RTS_LOG(5, "CCRCTableMgr::InsertCRC ", e.GetErrorCode(), ", ", e.GetErrorMessage());
  } catch (...) {
  }
  // A statement that failed is prepared afresh next time.
  if (m_pInsertStatement) m_pInsertStatement->Finalize();
  m_pInsertStatement.reset();
  return false;
}

bool CCRCTableMgr::PurgeCRCwithCRCDiff(const uint8_t* crcKey, std::vector<uint32_t>& pathHashes) {
  if (crcKey == nullptr) return false;
  CLockGuard guard(m_lock);
  try {
    DbStatement* select = Reusable(m_pSelectStatement, kSelectSql);
    if (select == nullptr) return false;
    select->Bind(1, CrcHash(crcKey));
    DbRecordSet* rows = select->ExecuteQuery();
    while (!rows->IsEOF()) {
      pathHashes.push_back(rows->GetRecord().GetUInt(kPathHashColumn));
      RequireRowOrDone(rows->MoveNext());
    }
    select->Reset();
    if (pathHashes.empty()) return true;
    // All rows of each file go, not only its row for this CRC: the file leaves the
    // index as its record leaves the record store.
    DbStatement* remove = Reusable(m_pDeleteStatement, kDeleteSql);
    if (remove == nullptr) return false;
    for (uint32_t pathHash : pathHashes) {
      remove->Bind(1, pathHash);
      remove->Execute();
      remove->Reset();
    }
    return true;
  } catch (const DbException& e) {
    RTS_LOG(5, "CCRCTableMgr::PurgeCRCwithCRCDiff ", e.GetErrorCode(), ", ", e.GetErrorMessage());
  } catch (...) {
  }
  for (std::shared_ptr<DbStatement>* slot : {&m_pSelectStatement, &m_pDeleteStatement}) {
    if (*slot) (*slot)->Finalize();
    slot->reset();
  }
  return false;
}

bool CCRCTableMgr::ResetCRCTable() {
  CLockGuard guard(m_lock);
  try {
    std::shared_ptr<DbStatement> statement = CreateDbStatement();
    if (!statement) return false;
    CFinalizeOnExit finalize(statement);
    statement->Prepare(m_pDbLayer.get(), kEmptySql);
    statement->Execute();
    return true;
  } catch (const DbException& e) {
    RTS_LOG(5, "CCRCTableMgr::ResetCRCTable ", e.GetErrorCode(), ", ", e.GetErrorMessage());
  } catch (...) {
  }
  return false;
}

bool CCRCTableMgr::DumpCRCTable(CWideTextStream& out) {
  out << kDumpTitle;
  CLockGuard guard(m_lock);
  try {
    std::shared_ptr<DbStatement> statement = CreateDbStatement();
    if (!statement) return false;
    CFinalizeOnExit finalize(statement);
    statement->Prepare(m_pDbLayer.get(), kListSql);
    DbRecordSet* rows = statement->ExecuteQuery();
    while (!rows->IsEOF()) {
      DbRecord& row = rows->GetRecord();
      const uint32_t pathHash = row.GetUInt(kPathHashColumn);
      const uint32_t crcHash = row.GetUInt(kCrcHashColumn);
      out << pathHash << u'\t' << crcHash << u'\n';
      std::printf("%u\t%u\n", static_cast<unsigned>(pathHash), static_cast<unsigned>(crcHash));
      RequireRowOrDone(rows->MoveNext());
    }
    return true;
  } catch (const DbException& e) {
    out << u"CCRCTableMgr::DumpCRCTable " << static_cast<int32_t>(e.GetErrorCode()) << u", " << e.GetErrorMessage();
    RTS_LOG(5, "CCRCTableMgr::DumpCRCTable ", e.GetErrorCode(), ", ", e.GetErrorMessage());
  } catch (...) {
  }
  return false;
}
