/*
 * Drives the CRC index's database layer against real SQLite, mostly on an in-memory database that
 * each test gets new from the fixture. Statements are prepared on the fixture's connection, bound
 * and executed, and the rows are read back through the record set the statement hands out.
 * Failures are checked by their code, kind and text: misuse carries the layer's own codes, while
 * SQLite's results are carried in the low 16 bits of a layer code. The SQLite library has to be
 * loaded before a connection or statement is created, and statements are finalized before their
 * connection closes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/db_factory.h"
#include "pluggable/crcindex/db_interfaces.h"
#include "pluggable/crcindex/sqlite_library.h"
#include "pluggable/crcindex/sqlite_status.h"
#include "support/crc_db_fixture.h"
#include "support/temp_folder.h"

namespace {

// The smallest DbValue. Bind reads its number through GetDouble, and a record's Get writes a
// column back into it through SetDouble, so one type serves both directions.
class NumberValue : public DbValue {
 public:
  explicit NumberValue(double value) : m_value(value) {}
  double GetDouble() const override { return m_value; }
  void SetDouble(double value) override { m_value = value; }

 private:
  double m_value;
};

// Public: the table of misuse cases acts on the fixture's connection and statement.
class DbLayerTest : public ::testing::Test {
 public:
  // Also called by hand from the misuse test, so it replaces both objects instead of relying on a
  // new fixture. The library's error text is UTF-16 and is narrowed unit by unit just to print it.
  // A new :memory: connection starts with no tables, so tests can reuse names such as t.
  void SetUp() override {
    ASSERT_TRUE(IsSqliteLibraryLoaded()) << std::string(SqliteLibraryError().begin(), SqliteLibraryError().end());
    db = CreateDbLayer();
    statement = CreateDbStatement();
    ASSERT_TRUE(db && statement);
    ASSERT_TRUE(db->Open(u":memory:"));
  }
  // The statement goes first because it belongs to the connection. Both calls have to accept a
  // statement already finalized and a connection already closed, since some misuse cases leave
  // them that way.
  void TearDown() override {
    statement->Finalize();
    db->Close();
  }
  // Uses a statement of its own, so whatever the fixture's statement has prepared is left alone.
  // Execute runs only if Prepare succeeded, and the status is kept before Finalize, so the caller
  // sees the first failure and not the outcome of the cleanup.
  DbStatus Run(const std::u16string& sql) {
    auto s = CreateDbStatement();
    DbStatus status = s->Prepare(db.get(), sql);
    if (status) status = s->Execute().Status();
    s->Finalize();
    return status;
  }
  // Rows of column 0 of a query, as integers.
  std::vector<int64_t> Column0(const std::u16string& sql) {
    // ExecuteQuery already stands on the first row, so the loop reads before it moves. Moving off
    // the last row succeeds and IsEOF then ends the loop; a failed step leaves through the break.
    // The values are copied out before Finalize, after which the record can no longer be read.
    auto s = CreateDbStatement();
    EXPECT_TRUE(s->Prepare(db.get(), sql));
    std::vector<int64_t> values;
    const DbResult<DbRecordSet*> query = s->ExecuteQuery();
    EXPECT_TRUE(query);
    for (DbRecordSet* rows = query.Value(); rows != nullptr && !rows->IsEOF();) {
      values.push_back(rows->GetRecord().GetInt64(0).Value());
      if (!rows->MoveNext()) break;
    }
    s->Finalize();
    return values;
  }

  // Declared first, so it is constructed before the connection and statement and destroyed after
  // them. SetUp relies on the library being loaded by the time it runs.
  crctest::LibraryHold library;
  std::shared_ptr<DbLayer> db;
  std::shared_ptr<DbStatement> statement;
};

// One wrong use of the layer. The action checks its own preparatory calls and returns just the
// status of the call that has to fail; the name labels the case in the test output.
struct MisuseCase {
  const char* name;
  std::function<DbStatus(DbLayerTest&)> action;
  uint32_t code;
  const char16_t* message;
};

TEST_F(DbLayerTest, MisuseFailsWithTheLayersCodeAndName) {
  const MisuseCase cases[] = {
      {"second BeginTransaction",
       [](DbLayerTest& t) {
         // The first call has to succeed, otherwise the second would fail for another reason. The
         // transaction is left open on purpose; the next round's TearDown closes the connection
         // with it.
         EXPECT_TRUE(t.db->BeginTransaction());
         return t.db->BeginTransaction();
       },
       dberr::kMultipleTransactionNotSupport, u"TARN_ERR_DB_MULTIPLE_TRANSACTION_NOT_SUPPORT"},
      {"CommitTransaction without one", [](DbLayerTest& t) { return t.db->CommitTransaction(); },
       dberr::kMultipleTransactionNotSupport, u"TARN_ERR_DB_MULTIPLE_TRANSACTION_NOT_SUPPORT"},
      {"RollbackTransaction without one", [](DbLayerTest& t) { return t.db->RollbackTransaction(); },
       dberr::kMultipleTransactionNotSupport, u"TARN_ERR_DB_MULTIPLE_TRANSACTION_NOT_SUPPORT"},
      {"Prepare on a connection never opened",
       [](DbLayerTest& t) { return t.statement->Prepare(CreateDbLayer().get(), u"SELECT 1"); },
       dberr::kConnectionNotOpened, u"TARN_ERR_DB_CONNECTION_NOT_OPENED"},
      {"Prepare without a connection", [](DbLayerTest& t) { return t.statement->Prepare(nullptr, u"SELECT 1"); },
       dberr::kConnectionNotOpened, u"TARN_ERR_DB_CONNECTION_NOT_OPENED"},
      {"BeginTransaction on a closed connection",
       [](DbLayerTest& t) {
         t.db->Close();
         return t.db->BeginTransaction();
       },
       dberr::kConnectionNotOpened, u"TARN_ERR_DB_CONNECTION_NOT_OPENED"},
      {"Execute after Finalize",
       [](DbLayerTest& t) {
         EXPECT_TRUE(t.statement->Prepare(t.db.get(), u"SELECT 1"));
         t.statement->Finalize();
         t.statement->Finalize();  // any number of times
         return t.statement->Execute().Status();
       },
       dberr::kStatementNotInitialized, u"TARN_ERR_DB_STATEMENT_NOT_INITIALIZED"},
      {"Bind before Prepare", [](DbLayerTest& t) { return t.statement->Bind(1, 5); }, dberr::kStatementNotInitialized,
       u"TARN_ERR_DB_STATEMENT_NOT_INITIALIZED"},
      {"getter after Finalize",
       [](DbLayerTest& t) {
         EXPECT_TRUE(t.statement->Prepare(t.db.get(), u"SELECT 1 AS one"));
         // The reference is held across Finalize: the record object stays usable and answers with
         // an error, so a late getter never reaches the finalized SQLite statement.
         DbRecord& row = t.statement->ExecuteQuery().Value()->GetRecord();
         t.statement->Finalize();
         return row.GetInt(0).Status();
       },
       dberr::kStatementNotInitialized, u"TARN_ERR_DB_STATEMENT_NOT_INITIALIZED"},
      {"MoveNext past the end of an empty result",
       [](DbLayerTest& t) {
         // The query itself succeeds with no rows and is at its end at once, so the very first
         // MoveNext is already one move too many.
         EXPECT_TRUE(t.statement->Prepare(t.db.get(), u"SELECT 1 WHERE 0"));
         return t.statement->ExecuteQuery().Value()->MoveNext().Status();
       },
       dberr::kEndOfRecordset, u"TARN_ERR_DB_END_OF_RECORDSET"},
      {"MovePrevious",
       [](DbLayerTest& t) {
         EXPECT_TRUE(t.statement->Prepare(t.db.get(), u"SELECT 1"));
         return t.statement->ExecuteQuery().Value()->MovePrevious();
       },
       dberr::kFunctionNotSupport, u"TARN_ERR_DB_FUNCTION_NOT_SUPPORT"},
      {"MoveLast",
       [](DbLayerTest& t) {
         EXPECT_TRUE(t.statement->Prepare(t.db.get(), u"SELECT 1"));
         return t.statement->ExecuteQuery().Value()->MoveLast();
       },
       dberr::kFunctionNotSupport, u"TARN_ERR_DB_FUNCTION_NOT_SUPPORT"},
      {"unknown column name",
       [](DbLayerTest& t) {
         EXPECT_TRUE(t.statement->Prepare(t.db.get(), u"SELECT 7 AS PathHash"));
         return t.statement->ExecuteQuery().Value()->GetRecord().GetUInt(u"CRCHash").Status();
       },
       dberr::kFieldNameNotExist, u"TARN_ERR_DB_FIELD_NAME_NOT_EXIST"},
      {"column name differing in case",
       [](DbLayerTest& t) {
         // SQL compares column names without regard to case, but this lookup is exact: PathHash is
         // found, pathhash is not.
         EXPECT_TRUE(t.statement->Prepare(t.db.get(), u"SELECT 7 AS PathHash"));
         return t.statement->ExecuteQuery().Value()->GetRecord().GetUInt(u"pathhash").Status();
       },
       dberr::kFieldNameNotExist, u"TARN_ERR_DB_FIELD_NAME_NOT_EXIST"},
  };
  for (const MisuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new connection and statement. Without this, the transaction left
    // open by the first case would let the second case's CommitTransaction succeed. A failed
    // assertion inside SetUp leaves only SetUp, not this loop.
    TearDown();
    SetUp();
    const DbStatus error = c.action(*this);
    EXPECT_FALSE(error.IsOk());
    EXPECT_EQ(error.DbCode(), c.code);
    EXPECT_EQ(error.Context(), c.message);
  }
}

TEST_F(DbLayerTest, SqliteFailuresCarrySqlitesCodeAndMessage) {
  // Prepare itself reports the syntax error. SQLITE_ERROR is 1, so the layer's code is 0xe0140000
  // | 1.
  const DbStatus syntax = statement->Prepare(db.get(), u"SELEC 1");
  EXPECT_EQ(syntax.DbCode(), 0xe0140001u);
  EXPECT_EQ(syntax.Context(), u"near \"SELEC\": syntax error");
  // Index 3 of a two-parameter statement: SQLITE_RANGE (25).
  ASSERT_TRUE(statement->Prepare(db.get(), u"SELECT ?, ?"));
  // Parameters count from 1, so 1 and 2 are the valid indexes here. The result 25 is 0x19, which
  // gives 0xe0140019.
  const DbStatus range = statement->Bind(3, 1);
  EXPECT_EQ(range.DbCode(), 0xe0140019u);
  EXPECT_EQ(range.Context(), u"column index out of range");
  // A step that fails inside Execute fails with the same code as the step.
  ASSERT_TRUE(statement->Prepare(db.get(), u"SELECT abs(-9223372036854775807 - 1)"));
  const DbStatus overflow = statement->Execute().Status();
  EXPECT_EQ(overflow.DbCode(), 0xe0140001u);
  EXPECT_EQ(overflow.Context(), u"integer overflow");
}

TEST_F(DbLayerTest, FailedOpenKeepsTheHandleForClose) {
  auto other = CreateDbLayer();
  // The folders do not exist, and opening a database creates at most the file, never its folders.
  const DbStatus error = other->Open(u"/no such folder/at all/x.db");
  EXPECT_EQ(error.DbCode(), 0xe014000eu);  // SQLITE_CANTOPEN, no message for a failed open
  EXPECT_EQ(error.Context(), u"");
  // The OS error SQLite saw tells what is missing.
  EXPECT_EQ(error.Code(), platform::StatusCode::kNotFound);
  EXPECT_NE(error.SystemError(), 0u);
  // IsOpen tells that a handle is held, not that the database can be used. SQLite hands out a
  // handle even when the open fails, so Close is due after a failed Open as well.
  EXPECT_TRUE(other->IsOpen());
  other->Close();
  EXPECT_FALSE(other->IsOpen());
}

// What a caller branches on: the kind of each SQLite result, extended codes included,
// and the layer's code carrying the low 16 bits of the result.
TEST_F(DbLayerTest, SqliteResultsFailWithTheirKind) {
  using platform::StatusCode;
  // The two plain numbers are extended results, which keep their primary result in the low 8 bits:
  // 517 is 5 + 2 * 256 (busy) and 266 is 10 + 1 * 256 (I/O error). Both have to map to the kind of
  // their primary result.
  const struct {
    int result;
    StatusCode kind;
  } cases[] = {
      {sqliteapi::kNoMemory, StatusCode::kNoMemory},
      {sqliteapi::kFull, StatusCode::kNoSpace},
      {sqliteapi::kCorrupt, StatusCode::kCorrupt},
      {sqliteapi::kNotADatabase, StatusCode::kCorrupt},
      {sqliteapi::kBusy, StatusCode::kBusy},
      {sqliteapi::kLocked, StatusCode::kBusy},
      {517, StatusCode::kBusy},  // SQLITE_BUSY_SNAPSHOT
      {sqliteapi::kPermission, StatusCode::kNoAccess},
      {sqliteapi::kReadOnly, StatusCode::kNoAccess},
      {sqliteapi::kAuthorization, StatusCode::kNoAccess},
      {sqliteapi::kCantOpen, StatusCode::kNotFound},
      {sqliteapi::kTooBig, StatusCode::kTooLarge},
      {sqliteapi::kIoError, StatusCode::kIoError},
      {266, StatusCode::kIoError},  // SQLITE_IOERR_READ
      {sqliteapi::kConstraint, StatusCode::kIoError},
      {sqliteapi::kError, StatusCode::kIoError},
  };
  ASSERT_TRUE(statement->Prepare(db.get(), u"SELECT 1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    // The same prepared statement serves all cases, so it is put back to its start before the next
    // fault is set up.
    ASSERT_TRUE(statement->Reset());
    crctest::StepFault fault(1, c.result);
    const DbStatus failed = statement->Execute().Status();
    EXPECT_EQ(failed.Code(), c.kind);
    // The mask keeps the extended part too: 517 is 0x205 and gives 0xe0140205, not the 0xe0140005
    // of a plain busy result.
    EXPECT_EQ(failed.DbCode(), 0xe0140000u | (static_cast<uint32_t>(c.result) & 0xffffu));
    // With no OS error to go by, the kind comes from the result alone. That is why kCantOpen
    // counts as kNotFound in the table above.
    EXPECT_EQ(failed.SystemError(), 0u) << "SQLite saw no OS error";
  }
}

#if !defined(_WIN32)
// Where SQLite says only that it could not open or read, the OS error it saw decides.
TEST(SqliteResultKind, TheOsErrorTellsTheKindOfAFailedOpenOrInputOutput) {
  using platform::StatusCode;
  // The mapping is called directly with errno values, so no file has to fail in just this way.
  // Windows reports its own error numbers instead, hence the condition around the test.
  EXPECT_EQ(SqliteResultKind(sqliteapi::kCantOpen, ENOENT), StatusCode::kNotFound);
  EXPECT_EQ(SqliteResultKind(sqliteapi::kCantOpen, EACCES), StatusCode::kNoAccess);
  EXPECT_EQ(SqliteResultKind(sqliteapi::kIoError, ENOSPC), StatusCode::kNoSpace);
  EXPECT_EQ(SqliteResultKind(sqliteapi::kFull, EACCES), StatusCode::kNoSpace) << "other results keep their kind";
}
#endif

// Failures of a real database: the kind, the layer's code and SQLite's text of it.
TEST_F(DbLayerTest, FullAndForeignDatabasesFailWithTheirKindAndText) {
  // Full: the table may not grow past the pages it has.
  ASSERT_TRUE(Run(u"CREATE TABLE t(x BLOB)"));
  // The limit holds for this connection, which Run shares. The new database has one page for the
  // schema and one for t, so it is already at the limit; at 4096 bytes a page, the 100000-byte
  // blob would need more than 20 further pages.
  ASSERT_TRUE(Run(u"PRAGMA max_page_count=2"));
  const DbStatus full = Run(u"INSERT INTO t VALUES(zeroblob(100000))");
  EXPECT_EQ(full.Code(), platform::StatusCode::kNoSpace);
  EXPECT_EQ(full.DbCode(), dberr::FromSqliteResult(sqliteapi::kFull));
  EXPECT_EQ(full.Context(), u"database or disk is full");
  // Not a database: the first read of the file fails, wherever that is.
  const rtstest::TempFolder folder("rtscache-db-layer");
  const std::filesystem::path file = folder / "not-a-database.db";
  // A SQLite file begins with a fixed header text, which a run of x does not match. The temporary
  // stream is destroyed at the end of this statement, so the bytes are written out before the open
  // below.
  std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
  auto other = CreateDbLayer();
  auto query = CreateDbStatement();
  // The open may read the file's header already or leave it to the first statement.
  DbStatus foreign = other->Open(file.u16string());
  // Keeps whichever failure came first. The status is examined after Finalize and Close, so its
  // text may not depend on the connection still being open.
  if (foreign) foreign = query->Prepare(other.get(), u"SELECT * FROM sqlite_master");
  query->Finalize();
  other->Close();
  EXPECT_EQ(foreign.Code(), platform::StatusCode::kCorrupt);
  EXPECT_EQ(foreign.DbCode(), dberr::FromSqliteResult(sqliteapi::kNotADatabase));
  EXPECT_EQ(foreign.Context(), u"file is not a database");
}

TEST_F(DbLayerTest, EveryBindReadsBackWithItsBits) {
  // Parameters count from 1 but columns from 0, so the value of Bind(9) is read as column 8. The
  // aliases let the same value be read by name as well.
  ASSERT_TRUE(
      statement->Prepare(db.get(),
                         u"SELECT ? AS u32, ? AS u64, ? AS i8, ? AS u16, ? AS b, ? AS d, ? AS f, ? AS v, ? AS blob,"
                         u" ? AS wide, ? AS narrow, ? AS i64, ? AS i16, ? AS u8, ? AS widePtr, ? AS narrowPtr"));
  const std::vector<uint8_t> bytes{0, 1, 2, 0xff};
  EXPECT_TRUE(statement->Bind(1, uint32_t{4000000000u}));
  // SQLite integers are signed 64-bit, and this value has the top bit set. It is held as a
  // negative number and has to come back unchanged through the unsigned getter.
  EXPECT_TRUE(statement->Bind(2, uint64_t{0xfedcba9876543210u}));
  EXPECT_TRUE(statement->Bind(3, int8_t{-5}));
  EXPECT_TRUE(statement->Bind(4, uint16_t{65535}));
  EXPECT_TRUE(statement->Bind(5, true));
  EXPECT_TRUE(statement->Bind(6, 2.5));
  EXPECT_TRUE(statement->Bind(7, 1.5f));
  // The temporary is gone before the query runs, so Bind has to take the number out of it during
  // the call.
  EXPECT_TRUE(statement->Bind(8, NumberValue(-0.25)));
  EXPECT_TRUE(statement->Bind(9, bytes));
  // This string and the next one die at the end of their statements, yet their text is read back
  // after the query has run. Bound text therefore must not point into the caller's memory.
  EXPECT_TRUE(statement->Bind(10, std::u16string(u"Wide \u00e9")));
  EXPECT_TRUE(statement->Bind(11, std::string("narrow")));
  EXPECT_TRUE(statement->Bind(12, -(int64_t{1} << 40)));
  EXPECT_TRUE(statement->Bind(13, int16_t{-300}));
  EXPECT_TRUE(statement->Bind(14, uint8_t{200}));
  // The length counts characters, not bytes: 3 gives abc, which is 6 bytes of UTF-16. The narrow
  // overload below takes 2 of its 6 characters, giving xy.
  EXPECT_TRUE(statement->Bind(15, u"abcdef", 3));
  EXPECT_TRUE(statement->Bind(16, "xyz123", 2));
  const DbResult<DbRecordSet*> rows = statement->ExecuteQuery();
  ASSERT_TRUE(rows);
  ASSERT_FALSE(rows.Value()->IsEOF());
  DbRecord& row = rows.Value()->GetRecord();
  EXPECT_EQ(row.GetUInt(u"u32").Value(), 4000000000u);
  // 4000000000 - 4294967296 = -294967296.
  EXPECT_EQ(row.GetInt(u"u32").Value(), -294967296);  // held as the signed value with the same bits
  EXPECT_EQ(row.GetUInt64(u"u64").Value(), 0xfedcba9876543210u);
  EXPECT_EQ(row.GetChar(u"i8").Value(), -5);
  EXPECT_EQ(row.GetInt(u"i8").Value(), -5);  // sign-extended
  EXPECT_EQ(row.GetUShort(u"u16").Value(), 65535);
  EXPECT_EQ(row.GetInt(u"u16").Value(), 65535);  // zero-extended
  EXPECT_TRUE(row.GetBool(u"b").Value());
  EXPECT_EQ(row.GetInt(u"b").Value(), 1);
  EXPECT_EQ(row.GetDouble(u"d").Value(), 2.5);
  EXPECT_EQ(row.GetFloat(u"f").Value(), 1.5f);
  // Starts at 0, so the -0.25 can only have come from the column.
  NumberValue value(0);
  EXPECT_TRUE(row.Get(u"v", value));
  EXPECT_EQ(value.GetDouble(), -0.25);
  std::vector<uint8_t> blob;
  EXPECT_TRUE(row.GetBlob(u"blob", blob));
  EXPECT_EQ(blob, bytes);
  int size = 0;
  // The pointer leads into memory that belongs to the statement, so it is compared at once, before
  // another read or move can make it stale.
  const void* data = row.GetBlob(8, size).Value();
  ASSERT_EQ(size, 4);
  EXPECT_EQ(std::memcmp(data, bytes.data(), 4), 0);
  std::u16string wide;
  EXPECT_TRUE(row.GetWString(u"wide", wide));
  EXPECT_EQ(wide, u"Wide \u00e9");
  EXPECT_EQ(std::u16string(row.GetText16(9).Value()), u"Wide \u00e9");
  std::string narrow;
  EXPECT_TRUE(row.GetString(u"narrow", narrow));
  EXPECT_EQ(narrow, "narrow");
  EXPECT_STREQ(row.GetText(10).Value(), "narrow");
  EXPECT_EQ(row.GetInt64(u"i64").Value(), -(int64_t{1} << 40));
  EXPECT_EQ(row.GetShort(u"i16").Value(), -300);
  EXPECT_EQ(row.GetUChar(u"u8").Value(), 200);
  EXPECT_TRUE(row.GetWString(u"widePtr", wide));
  EXPECT_EQ(wide, u"abc");
  EXPECT_TRUE(row.GetString(u"narrowPtr", narrow));
  EXPECT_EQ(narrow, "xy");
  // SQLite's type codes, in column order: 1 integer, 2 float, 3 text, 4 blob. Bool and the
  // unsigned types are stored as integers, and the DbValue as a float.
  const int expectedTypes[] = {1, 1, 1, 1, 1, 2, 2, 2, 4, 3, 3, 1, 1, 1, 3, 3};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(row.GetColumnType(i).Value(), expectedTypes[i]) << i;
}

TEST_F(DbLayerTest, EmptyTextsAndBlobsAreBoundAsNull) {
  ASSERT_TRUE(statement->Prepare(db.get(), u"SELECT ? AS w, ? AS n, ? AS b, ? AS p, ? AS np, ? AS bp"));
  EXPECT_TRUE(statement->Bind(1, std::u16string()));
  EXPECT_TRUE(statement->Bind(2, std::string()));
  EXPECT_TRUE(statement->Bind(3, std::vector<uint8_t>()));
  EXPECT_TRUE(statement->Bind(4, u"ignored", 0));
  EXPECT_TRUE(statement->Bind(5, "ignored", 0));
  // The cast picks the blob overload; a plain literal would be bound as text. The pointer is not
  // null, so it is the length of 0 alone that makes the value null.
  EXPECT_TRUE(statement->Bind(6, static_cast<const void*>("x"), 0));
  const DbResult<DbRecordSet*> rows = statement->ExecuteQuery();
  ASSERT_TRUE(rows);
  DbRecord& row = rows.Value()->GetRecord();
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(row.IsNull(i).Value()) << i;
    // 5 is SQLite's type code for null.
    EXPECT_EQ(row.GetColumnType(i).Value(), 5) << i;
  }
  EXPECT_TRUE(row.IsNull(u"w").Value());
  // Null values leave the caller's buffers as they were.
  std::u16string wide = u"kept";
  std::string narrow = "kept";
  std::vector<uint8_t> blob{9, 9};
  // Starts at -1 so that the 0 checked below is known to have been written by GetBlob.
  int size = -1;
  EXPECT_TRUE(row.GetWString(0, wide));
  EXPECT_EQ(wide, u"kept");
  EXPECT_TRUE(row.GetString(1, narrow));
  EXPECT_EQ(narrow, "kept");
  EXPECT_TRUE(row.GetBlob(2, blob));
  EXPECT_EQ(blob, (std::vector<uint8_t>{9, 9}));
  // A null blob is not a failure: the call succeeds with a null pointer and size 0. A caller has
  // to look at the pointer or the size, because the status does not tell null from data.
  const DbResult<const void*> none = row.GetBlob(2, size);
  EXPECT_TRUE(none);
  EXPECT_EQ(none.Value(), nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(DbLayerTest, RecordSetWalksForwardAndRestartsFromTheFirstRow) {
  // Yields four rows, (1, 10) to (4, 40).
  ASSERT_TRUE(statement->Prepare(db.get(),
                                 u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 4)"
                                 u" SELECT x AS Value, x * 10 AS Tens FROM n"));
  const DbResult<DbRecordSet*> query = statement->ExecuteQuery();
  ASSERT_TRUE(query);
  DbRecordSet* rows = query.Value();
  EXPECT_TRUE(rows->IsOpen());
  // ExecuteQuery has already stepped to the first row, and standing on it counts as the beginning.
  // No MoveNext is needed before the first read.
  EXPECT_TRUE(rows->IsBOF());
  EXPECT_EQ(rows->GetColumnCount().Value(), 2);
  EXPECT_EQ(std::u16string(rows->GetColumnName(1).Value()), u"Tens");
  EXPECT_EQ(rows->GetColumnIndex(u"Tens").Value(), 1);
  EXPECT_EQ(rows->GetRecord().GetColumnIndex(u"Value").Value(), 0);
  EXPECT_EQ(rows->GetRecord().GetInt(u"Value").Value(), 1);
  // A successful move carries SQLite's step result: 100 is SQLITE_ROW, and 101 below is
  // SQLITE_DONE.
  EXPECT_EQ(rows->MoveNext().Value(), 100);
  EXPECT_FALSE(rows->IsBOF());
  // Moves relative to the current row: from row 2 to row 4, whose Tens is 40.
  EXPECT_TRUE(rows->Move(2));
  EXPECT_EQ(rows->GetRecord().GetInt(u"Tens").Value(), 40);
  // Running off the last row is a success that sets IsEOF. Only a further move from there fails,
  // with kEndOfRecordset.
  EXPECT_EQ(rows->MoveNext().Value(), 101);
  EXPECT_TRUE(rows->IsEOF());
  // Runs the query again from its first row and clears the end state, so the same record set can
  // be read a second time.
  EXPECT_EQ(rows->MoveFirst().Value(), statement.get());
  EXPECT_TRUE(rows->IsBOF());
  EXPECT_FALSE(rows->IsEOF());
  EXPECT_EQ(rows->GetRecord().GetInt(0).Value(), 1);
  // Closing the rows finalizes the statement behind them. The record set object itself remains and
  // reports kStatementNotInitialized.
  rows->Close();
  EXPECT_FALSE(rows->IsOpen());
  EXPECT_EQ(rows->GetRecord().GetInt(0).Status().DbCode(), dberr::kStatementNotInitialized);
}

TEST_F(DbLayerTest, EmptyResultIsAtItsEndAtOnce) {
  ASSERT_TRUE(statement->Prepare(db.get(), u"SELECT 1 AS x WHERE 0"));
  const DbResult<DbRecordSet*> query = statement->ExecuteQuery();
  ASSERT_TRUE(query);
  DbRecordSet* rows = query.Value();
  // With no rows, beginning and end coincide, so a reader has to test IsEOF before it touches the
  // record.
  EXPECT_TRUE(rows->IsEOF());
  EXPECT_TRUE(rows->IsBOF());
  EXPECT_EQ(rows->MoveNext().Status().DbCode(), dberr::kEndOfRecordset);
}

// The step's failure reaches the caller as the move's status, with the step's code; the
// rows end there.
TEST_F(DbLayerTest, FailingStepInMoveNextEndsTheRowsAndFails) {
  // Only the row with x = 2 overflows. ExecuteQuery steps no further than the first row, so it
  // succeeds and the failure waits for MoveNext.
  ASSERT_TRUE(statement->Prepare(db.get(),
                                 u"SELECT CASE WHEN x = 2 THEN abs(-9223372036854775807 - 1) ELSE x END"
                                 u" FROM (SELECT 1 AS x UNION ALL SELECT 2 UNION ALL SELECT 3)"));
  const DbResult<DbRecordSet*> query = statement->ExecuteQuery();
  ASSERT_TRUE(query);
  DbRecordSet* rows = query.Value();
  ASSERT_FALSE(rows->IsEOF());
  EXPECT_EQ(rows->GetRecord().GetInt(0).Value(), 1);
  const DbResult<int> moved = rows->MoveNext();
  EXPECT_FALSE(moved.IsOk());
  EXPECT_EQ(moved.Status().DbCode(), dberr::FromSqliteResult(1));  // SQLITE_ERROR
  // The row with x = 3 is never reached. A loop that tests only IsEOF still stops, but it has to
  // check the move's status to tell a failure from a normal end.
  EXPECT_TRUE(rows->IsEOF());
}

// The connection runs without a journal, so a rollback ends the transaction but does
// not promise to undo its changes; only the transaction state is checked for it.
TEST_F(DbLayerTest, OneTransactionAtATime) {
  ASSERT_TRUE(Run(u"CREATE TABLE t(x INTEGER)"));
  ASSERT_TRUE(db->BeginTransaction());
  // Run uses the same connection, so its insert belongs to the transaction opened above.
  ASSERT_TRUE(Run(u"INSERT INTO t VALUES(1)"));
  ASSERT_TRUE(db->CommitTransaction());
  EXPECT_EQ(Column0(u"SELECT x FROM t"), (std::vector<int64_t>{1}));
  EXPECT_EQ(db->CommitTransaction().DbCode(), dberr::kMultipleTransactionNotSupport);
  ASSERT_TRUE(db->BeginTransaction());
  ASSERT_TRUE(db->RollbackTransaction());
  EXPECT_EQ(db->RollbackTransaction().DbCode(), dberr::kMultipleTransactionNotSupport);
  // A failed COMMIT keeps the transaction open.
  ASSERT_TRUE(Run(u"CREATE TABLE parent(id INTEGER PRIMARY KEY)"));
  // The deferred constraint is checked at COMMIT and not at the insert. Adding 42 without a parent
  // row therefore succeeds, and the commit is what fails.
  ASSERT_TRUE(Run(u"CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
  ASSERT_TRUE(Run(u"PRAGMA foreign_keys=ON"));
  ASSERT_TRUE(db->BeginTransaction());
  ASSERT_TRUE(Run(u"INSERT INTO child VALUES(42)"));
  const DbStatus commit = db->CommitTransaction();
  EXPECT_EQ(commit.DbCode(), 0xe0140013u);  // SQLITE_CONSTRAINT
  EXPECT_EQ(commit.Context(), u"FOREIGN KEY constraint failed");
  // The refusal shows that the transaction is still open after the failed commit. The caller has
  // to roll it back before starting another.
  EXPECT_EQ(db->BeginTransaction().DbCode(), dberr::kMultipleTransactionNotSupport);
  EXPECT_TRUE(db->RollbackTransaction());
  EXPECT_TRUE(db->BeginTransaction());  // none open any more
  EXPECT_TRUE(db->CommitTransaction());
}

TEST_F(DbLayerTest, ChangesLastRowIdAndReuseAfterReset) {
  ASSERT_TRUE(Run(u"CREATE TABLE t(x INTEGER)"));
  ASSERT_TRUE(statement->Prepare(db.get(), u"INSERT INTO t VALUES(?)"));
  // One prepared insert runs three times. Reset has to come before the next Bind, since SQLite
  // refuses to bind to a statement that has been stepped and not reset. An insert returns no rows,
  // so each Execute ends with 101, SQLITE_DONE.
  for (int value : {5, 6, 7}) {
    EXPECT_TRUE(statement->Bind(1, value));
    EXPECT_EQ(statement->Execute().Value(), 101);
    EXPECT_TRUE(statement->Reset());
  }
  // A new table numbers its rows from 1, so the third insert has row id 3, whatever value x holds.
  EXPECT_EQ(statement->GetLastInsertRowId().Value(), 3);
  // Preparing again on a statement in use replaces the insert; no Finalize is needed in between.
  // The delete removes 6 and 7, hence the count of 2 below.
  ASSERT_TRUE(statement->Prepare(db.get(), u"DELETE FROM t WHERE x > 5"));
  EXPECT_TRUE(statement->Execute());
  EXPECT_EQ(statement->GetChanges().Value(), 2);
  EXPECT_EQ(statement->GetChangedRows().Value(), 2);
  EXPECT_EQ(Column0(u"SELECT x FROM t"), (std::vector<int64_t>{5}));
}

TEST_F(DbLayerTest, ReopeningClosesTheFirstConnectionAndItsStatements) {
  ASSERT_TRUE(Run(u"CREATE TABLE t(x INTEGER)"));
  auto open = CreateDbStatement();
  ASSERT_TRUE(open->Prepare(db.get(), u"SELECT * FROM t"));  // left prepared: Close finalizes it
  // Each :memory: open makes a separate, empty database, so the missing table below proves that
  // the first connection was replaced and not kept.
  ASSERT_TRUE(db->Open(u":memory:"));
  EXPECT_EQ(Run(u"SELECT * FROM t").Context(), u"no such table: t");
  EXPECT_EQ(db->GetDbType(), 1u);
}

}  // namespace
