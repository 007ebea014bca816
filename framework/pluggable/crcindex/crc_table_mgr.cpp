#include "pluggable/crcindex/crc_table_mgr.h"

#include <cstdio>
#include <new>

#include "common/log/log_record.h"
#include "common/log/wide_text_stream.h"
#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/db_factory.h"
#include "pluggable/crcindex/sqlite_api.h"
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

// The operation's failure as its log record: the operation, the layer's code and the
// message; true when written. No database object to work with is not the database's
// failure and is left to others: without the library, start-up says so once; out of
// memory, the caller does.
bool LogFailure(const char* operation, const DbStatus& status) {
  if (status.DbCode() == dberr::kUnavailable) return false;
  RTS_LOG(5, operation, status.DbCode(), ", ", status.Context());
  return true;
}

void Discard(std::shared_ptr<DbStatement>& slot) {
  if (slot) slot->Finalize();
  slot.reset();
}

// One statement object for a one-off statement.
DbResult<std::shared_ptr<DbStatement>> OneOff() {
  std::shared_ptr<DbStatement> statement = CreateDbStatement();
  if (!statement) return LayerFailure(dberr::kUnavailable);
  return statement;
}

}  // namespace

CCRCTableMgr::CCRCTableMgr() = default;

CCRCTableMgr::~CCRCTableMgr() {
  unInitCRCTable();
  CLockGuard guard(m_lock);
  m_pDbLayer.reset();
}

DbResult<DbStatement*> CCRCTableMgr::Reusable(std::shared_ptr<DbStatement>& slot, const char16_t* sql) {
  if (slot) return slot.get();
  std::shared_ptr<DbStatement> statement = CreateDbStatement();
  if (!statement) return LayerFailure(dberr::kUnavailable);
  if (DbStatus prepared = statement->Prepare(m_pDbLayer.get(), sql); !prepared) return prepared;
  slot = std::move(statement);
  return slot.get();
}

void CCRCTableMgr::DiscardReusable() {
  for (std::shared_ptr<DbStatement>* slot : {&m_pInsertStatement, &m_pSelectStatement, &m_pDeleteStatement}) {
    Discard(*slot);
  }
}

bool CCRCTableMgr::InitCRCTable() {
  CLockGuard guard(m_lock);
  // Statements kept for the previous connection die with it.
  DiscardReusable();
  m_pDbLayer = CreateDbLayer();
  const DbStatus status = CreateTables();
  if (status) return true;
  LogFailure("CCRCTableMgr::InitCRCTable ", status);
  return false;
}

DbStatus CCRCTableMgr::CreateTables() {
  DbResult<std::shared_ptr<DbStatement>> made = OneOff();
  if (!made || !m_pDbLayer) return LayerFailure(dberr::kUnavailable);
  std::shared_ptr<DbStatement> statement = made.Value();
  CFinalizeOnExit finalize(statement);
  if (DbStatus opened = m_pDbLayer->Open(kMemoryDatabase); !opened) return opened;
  for (const char16_t* sql : {kCreateTableSql, kCreateIndexSql, kCreatePathIndexSql}) {
    if (DbStatus prepared = statement->Prepare(m_pDbLayer.get(), sql); !prepared) return prepared;
    if (const DbResult<int> executed = statement->Execute(); !executed) return executed.Status();
    statement->Finalize();
  }
  return DbStatus::Ok();
}

void CCRCTableMgr::unInitCRCTable() {
  CLockGuard guard(m_lock);
  if (!m_pDbLayer || !m_pDbLayer->IsOpen()) return;
  DiscardReusable();
  m_pDbLayer->Close();
  m_pDbLayer.reset();
}

bool CCRCTableMgr::InsertCRC(const uint8_t* crcKey, uint32_t pathHash) {
  if (crcKey == nullptr) return false;
  CLockGuard guard(m_lock);
  const DbStatus status = Insert(CrcHash(crcKey), pathHash);
  if (status) return true;
  LogFailure("CCRCTableMgr::InsertCRC ", status);
  // A statement that failed is prepared afresh next time.
  Discard(m_pInsertStatement);
  return false;
}

DbStatus CCRCTableMgr::Insert(uint32_t crcHash, uint32_t pathHash) {
  const DbResult<DbStatement*> insert = Reusable(m_pInsertStatement, kInsertSql);
  if (!insert) return insert.Status();
  DbStatement& statement = *insert.Value();
  if (DbStatus bound = statement.Bind(1, crcHash); !bound) return bound;
  if (DbStatus bound = statement.Bind(2, pathHash); !bound) return bound;
  // A pair already present is ignored by the statement and still counts as added.
  if (const DbResult<int> executed = statement.Execute(); !executed) return executed.Status();
  return statement.Reset();
}

bool CCRCTableMgr::PurgeCRCwithCRCDiff(const uint8_t* crcKey, std::vector<uint32_t>& pathHashes) {
  if (crcKey == nullptr) return false;
  CLockGuard guard(m_lock);
  const DbStatus status = Purge(CrcHash(crcKey), pathHashes);
  if (status) return true;
  LogFailure("CCRCTableMgr::PurgeCRCwithCRCDiff ", status);
  Discard(m_pSelectStatement);
  Discard(m_pDeleteStatement);
  return false;
}

DbStatus CCRCTableMgr::Purge(uint32_t crcHash, std::vector<uint32_t>& pathHashes) {
  const DbResult<DbStatement*> select = Reusable(m_pSelectStatement, kSelectSql);
  if (!select) return select.Status();
  if (DbStatus bound = select.Value()->Bind(1, crcHash); !bound) return bound;
  const DbResult<DbRecordSet*> rows = select.Value()->ExecuteQuery();
  if (!rows) return rows.Status();
  while (!rows.Value()->IsEOF()) {
    const DbResult<uint32_t> pathHash = rows.Value()->GetRecord().GetUInt(kPathHashColumn);
    if (!pathHash) return pathHash.Status();
    // The caller's list grows: out of memory, the purge fails and the caller says why.
    try {
      pathHashes.push_back(pathHash.Value());
    } catch (const std::bad_alloc&) {
      return LayerFailure(dberr::kUnavailable);
    }
    // A failing step ends the rows with a failure: a list cut short never passes
    // for the whole list, and nothing is deleted from it.
    if (const DbResult<int> moved = rows.Value()->MoveNext(); !moved) return moved.Status();
  }
  if (DbStatus reset = select.Value()->Reset(); !reset) return reset;
  if (pathHashes.empty()) return DbStatus::Ok();
  // All rows of each file go, not only its row for this CRC: the file leaves the
  // index as its record leaves the record store.
  const DbResult<DbStatement*> remove = Reusable(m_pDeleteStatement, kDeleteSql);
  if (!remove) return remove.Status();
  for (uint32_t pathHash : pathHashes) {
    if (DbStatus bound = remove.Value()->Bind(1, pathHash); !bound) return bound;
    if (const DbResult<int> executed = remove.Value()->Execute(); !executed) return executed.Status();
    if (DbStatus reset = remove.Value()->Reset(); !reset) return reset;
  }
  return DbStatus::Ok();
}

bool CCRCTableMgr::ResetCRCTable() {
  CLockGuard guard(m_lock);
  const DbStatus status = EmptyTable();
  if (status) return true;
  LogFailure("CCRCTableMgr::ResetCRCTable ", status);
  return false;
}

DbStatus CCRCTableMgr::EmptyTable() {
  DbResult<std::shared_ptr<DbStatement>> made = OneOff();
  if (!made) return made.Status();
  std::shared_ptr<DbStatement> statement = made.Value();
  CFinalizeOnExit finalize(statement);
  if (DbStatus prepared = statement->Prepare(m_pDbLayer.get(), kEmptySql); !prepared) return prepared;
  if (const DbResult<int> executed = statement->Execute(); !executed) return executed.Status();
  return DbStatus::Ok();
}

bool CCRCTableMgr::DumpCRCTable(CWideTextStream& out) {
  out << kDumpTitle;
  CLockGuard guard(m_lock);
  const DbStatus status = DumpRows(out);
  if (status) return true;
  if (LogFailure("CCRCTableMgr::DumpCRCTable ", status)) {
    out << u"CCRCTableMgr::DumpCRCTable " << static_cast<int32_t>(status.DbCode()) << u", " << status.Context();
  }
  return false;
}

DbStatus CCRCTableMgr::DumpRows(CWideTextStream& out) {
  DbResult<std::shared_ptr<DbStatement>> made = OneOff();
  if (!made) return made.Status();
  std::shared_ptr<DbStatement> statement = made.Value();
  CFinalizeOnExit finalize(statement);
  if (DbStatus prepared = statement->Prepare(m_pDbLayer.get(), kListSql); !prepared) return prepared;
  const DbResult<DbRecordSet*> rows = statement->ExecuteQuery();
  if (!rows) return rows.Status();
  while (!rows.Value()->IsEOF()) {
    DbRecord& row = rows.Value()->GetRecord();
    const DbResult<uint32_t> pathHash = row.GetUInt(kPathHashColumn);
    if (!pathHash) return pathHash.Status();
    const DbResult<uint32_t> crcHash = row.GetUInt(kCrcHashColumn);
    if (!crcHash) return crcHash.Status();
    out << pathHash.Value() << u'\t' << crcHash.Value() << u'\n';
    std::printf("%u\t%u\n", static_cast<unsigned>(pathHash.Value()), static_cast<unsigned>(crcHash.Value()));
    // As for a purge: the dump of rows cut short by an error fails.
    if (const DbResult<int> moved = rows.Value()->MoveNext(); !moved) return moved.Status();
  }
  return DbStatus::Ok();
}
