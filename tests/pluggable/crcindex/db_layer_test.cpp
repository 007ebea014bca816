#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pluggable/crcindex/db_error_codes.h"
#include "pluggable/crcindex/db_factory.h"
#include "pluggable/crcindex/db_interfaces.h"
#include "pluggable/crcindex/sqlite_library.h"
#include "support/crc_db_fixture.h"

namespace {

using crctest::CatchDb;
using crctest::DbError;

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
  void SetUp() override {
    ASSERT_TRUE(IsSqliteLibraryLoaded()) << std::string(SqliteLibraryError().begin(), SqliteLibraryError().end());
    db = CreateDbLayer();
    statement = CreateDbStatement();
    ASSERT_TRUE(db && statement);
    db->Open(u":memory:");
  }
  void TearDown() override {
    statement->Finalize();
    db->Close();
  }
  void Run(const std::u16string& sql) {
    auto s = CreateDbStatement();
    s->Prepare(db.get(), sql);
    s->Execute();
    s->Finalize();
  }
  // Rows of column 0 of a query, as integers.
  std::vector<int64_t> Column0(const std::u16string& sql) {
    auto s = CreateDbStatement();
    s->Prepare(db.get(), sql);
    std::vector<int64_t> values;
    for (DbRecordSet* rows = s->ExecuteQuery(); !rows->IsEOF(); rows->MoveNext()) {
      values.push_back(rows->GetRecord().GetInt64(0));
    }
    s->Finalize();
    return values;
  }

  crctest::LibraryHold library;
  std::shared_ptr<DbLayer> db;
  std::shared_ptr<DbStatement> statement;
};

struct MisuseCase {
  const char* name;
  std::function<void(DbLayerTest&)> action;
  uint32_t code;
  const char16_t* message;
};

TEST_F(DbLayerTest, MisuseThrowsTheLayersCodeAndName) {
  const MisuseCase cases[] = {
      {"second BeginTransaction",
       [](DbLayerTest& t) {
         t.db->BeginTransaction();
         t.db->BeginTransaction();
       },
       dberr::kMultipleTransactionNotSupport, u"TARN_ERR_DB_MULTIPLE_TRANSACTION_NOT_SUPPORT"},
      {"CommitTransaction without one", [](DbLayerTest& t) { t.db->CommitTransaction(); },
       dberr::kMultipleTransactionNotSupport, u"TARN_ERR_DB_MULTIPLE_TRANSACTION_NOT_SUPPORT"},
      {"RollbackTransaction without one", [](DbLayerTest& t) { t.db->RollbackTransaction(); },
       dberr::kMultipleTransactionNotSupport, u"TARN_ERR_DB_MULTIPLE_TRANSACTION_NOT_SUPPORT"},
      {"Prepare on a connection never opened",
       [](DbLayerTest& t) { t.statement->Prepare(CreateDbLayer().get(), u"SELECT 1"); }, dberr::kConnectionNotOpened,
       u"TARN_ERR_DB_CONNECTION_NOT_OPENED"},
      {"Prepare without a connection", [](DbLayerTest& t) { t.statement->Prepare(nullptr, u"SELECT 1"); },
       dberr::kConnectionNotOpened, u"TARN_ERR_DB_CONNECTION_NOT_OPENED"},
      {"BeginTransaction on a closed connection",
       [](DbLayerTest& t) {
         t.db->Close();
         t.db->BeginTransaction();
       },
       dberr::kConnectionNotOpened, u"TARN_ERR_DB_CONNECTION_NOT_OPENED"},
      {"Execute after Finalize",
       [](DbLayerTest& t) {
         t.statement->Prepare(t.db.get(), u"SELECT 1");
         t.statement->Finalize();
         t.statement->Finalize();  // any number of times
         t.statement->Execute();
       },
       dberr::kStatementNotInitialized, u"TARN_ERR_DB_STATEMENT_NOT_INITIALIZED"},
      {"Bind before Prepare", [](DbLayerTest& t) { t.statement->Bind(1, 5); }, dberr::kStatementNotInitialized,
       u"TARN_ERR_DB_STATEMENT_NOT_INITIALIZED"},
      {"getter after Finalize",
       [](DbLayerTest& t) {
         t.statement->Prepare(t.db.get(), u"SELECT 1 AS one");
         DbRecord& row = t.statement->ExecuteQuery()->GetRecord();
         t.statement->Finalize();
         row.GetInt(0);
       },
       dberr::kStatementNotInitialized, u"TARN_ERR_DB_STATEMENT_NOT_INITIALIZED"},
      {"MoveNext past the end of an empty result",
       [](DbLayerTest& t) {
         t.statement->Prepare(t.db.get(), u"SELECT 1 WHERE 0");
         t.statement->ExecuteQuery()->MoveNext();
       },
       dberr::kEndOfRecordset, u"TARN_ERR_DB_END_OF_RECORDSET"},
      {"MovePrevious",
       [](DbLayerTest& t) {
         t.statement->Prepare(t.db.get(), u"SELECT 1");
         t.statement->ExecuteQuery()->MovePrevious();
       },
       dberr::kFunctionNotSupport, u"TARN_ERR_DB_FUNCTION_NOT_SUPPORT"},
      {"MoveLast",
       [](DbLayerTest& t) {
         t.statement->Prepare(t.db.get(), u"SELECT 1");
         t.statement->ExecuteQuery()->MoveLast();
       },
       dberr::kFunctionNotSupport, u"TARN_ERR_DB_FUNCTION_NOT_SUPPORT"},
      {"unknown column name",
       [](DbLayerTest& t) {
         t.statement->Prepare(t.db.get(), u"SELECT 7 AS PathHash");
         t.statement->ExecuteQuery()->GetRecord().GetUInt(u"CRCHash");
       },
       dberr::kFieldNameNotExist, u"TARN_ERR_DB_FIELD_NAME_NOT_EXIST"},
      {"column name differing in case",
       [](DbLayerTest& t) {
         t.statement->Prepare(t.db.get(), u"SELECT 7 AS PathHash");
         t.statement->ExecuteQuery()->GetRecord().GetUInt(u"pathhash");
       },
       dberr::kFieldNameNotExist, u"TARN_ERR_DB_FIELD_NAME_NOT_EXIST"},
  };
  for (const MisuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const DbError error = CatchDb([&] { c.action(*this); });
    EXPECT_TRUE(error.thrown);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
  }
}

TEST_F(DbLayerTest, SqliteFailuresCarrySqlitesCodeAndMessage) {
  const DbError syntax = CatchDb([&] { statement->Prepare(db.get(), u"SELEC 1"); });
  EXPECT_EQ(syntax.code, 0xe0140001u);
  EXPECT_EQ(syntax.message, u"near \"SELEC\": syntax error");
  // Index 3 of a two-parameter statement: SQLITE_RANGE (25).
  statement->Prepare(db.get(), u"SELECT ?, ?");
  const DbError range = CatchDb([&] { statement->Bind(3, 1); });
  EXPECT_EQ(range.code, 0xe0140019u);
  EXPECT_EQ(range.message, u"column index out of range");
  // A step that fails inside Execute throws with the same code as the step.
  statement->Prepare(db.get(), u"SELECT abs(-9223372036854775807 - 1)");
  const DbError overflow = CatchDb([&] { statement->Execute(); });
  EXPECT_EQ(overflow.code, 0xe0140001u);
  EXPECT_EQ(overflow.message, u"integer overflow");
}

TEST_F(DbLayerTest, FailedOpenKeepsTheHandleForClose) {
  auto other = CreateDbLayer();
  const DbError error = CatchDb([&] { other->Open(u"/no such folder/at all/x.db"); });
  EXPECT_EQ(error.code, 0xe014000eu);  // SQLITE_CANTOPEN, no message for a failed open
  EXPECT_EQ(error.message, u"");
  EXPECT_TRUE(other->IsOpen());
  other->Close();
  EXPECT_FALSE(other->IsOpen());
}

TEST_F(DbLayerTest, EveryBindReadsBackWithItsBits) {
  statement->Prepare(db.get(),
                     u"SELECT ? AS u32, ? AS u64, ? AS i8, ? AS u16, ? AS b, ? AS d, ? AS f, ? AS v, ? AS blob,"
                     u" ? AS wide, ? AS narrow, ? AS i64, ? AS i16, ? AS u8, ? AS widePtr, ? AS narrowPtr");
  const std::vector<uint8_t> bytes{0, 1, 2, 0xff};
  statement->Bind(1, uint32_t{4000000000u});
  statement->Bind(2, uint64_t{0xfedcba9876543210u});
  statement->Bind(3, int8_t{-5});
  statement->Bind(4, uint16_t{65535});
  statement->Bind(5, true);
  statement->Bind(6, 2.5);
  statement->Bind(7, 1.5f);
  statement->Bind(8, NumberValue(-0.25));
  statement->Bind(9, bytes);
  statement->Bind(10, std::u16string(u"Wide \u00e9"));
  statement->Bind(11, std::string("narrow"));
  statement->Bind(12, -(int64_t{1} << 40));
  statement->Bind(13, int16_t{-300});
  statement->Bind(14, uint8_t{200});
  statement->Bind(15, u"abcdef", 3);
  statement->Bind(16, "xyz123", 2);
  DbRecordSet* rows = statement->ExecuteQuery();
  ASSERT_FALSE(rows->IsEOF());
  DbRecord& row = rows->GetRecord();
  EXPECT_EQ(row.GetUInt(u"u32"), 4000000000u);
  EXPECT_EQ(row.GetInt(u"u32"), -294967296);  // held as the signed value with the same bits
  EXPECT_EQ(row.GetUInt64(u"u64"), 0xfedcba9876543210u);
  EXPECT_EQ(row.GetChar(u"i8"), -5);
  EXPECT_EQ(row.GetInt(u"i8"), -5);  // sign-extended
  EXPECT_EQ(row.GetUShort(u"u16"), 65535);
  EXPECT_EQ(row.GetInt(u"u16"), 65535);  // zero-extended
  EXPECT_TRUE(row.GetBool(u"b"));
  EXPECT_EQ(row.GetInt(u"b"), 1);
  EXPECT_EQ(row.GetDouble(u"d"), 2.5);
  EXPECT_EQ(row.GetFloat(u"f"), 1.5f);
  NumberValue value(0);
  row.Get(u"v", value);
  EXPECT_EQ(value.GetDouble(), -0.25);
  std::vector<uint8_t> blob;
  row.GetBlob(u"blob", blob);
  EXPECT_EQ(blob, bytes);
  int size = 0;
  const void* data = row.GetBlob(8, size);
  ASSERT_EQ(size, 4);
  EXPECT_EQ(std::memcmp(data, bytes.data(), 4), 0);
  std::u16string wide;
  EXPECT_EQ(row.GetWString(u"wide", wide), u"Wide \u00e9");
  EXPECT_EQ(std::u16string(row.GetText16(9)), u"Wide \u00e9");
  std::string narrow;
  EXPECT_EQ(row.GetString(u"narrow", narrow), "narrow");
  EXPECT_STREQ(row.GetText(10), "narrow");
  EXPECT_EQ(row.GetInt64(u"i64"), -(int64_t{1} << 40));
  EXPECT_EQ(row.GetShort(u"i16"), -300);
  EXPECT_EQ(row.GetUChar(u"u8"), 200);
  EXPECT_EQ(row.GetWString(u"widePtr", wide), u"abc");
  EXPECT_EQ(row.GetString(u"narrowPtr", narrow), "xy");
  const int expectedTypes[] = {1, 1, 1, 1, 1, 2, 2, 2, 4, 3, 3, 1, 1, 1, 3, 3};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(row.GetColumnType(i), expectedTypes[i]) << i;
}

TEST_F(DbLayerTest, EmptyTextsAndBlobsAreBoundAsNull) {
  statement->Prepare(db.get(), u"SELECT ? AS w, ? AS n, ? AS b, ? AS p, ? AS np, ? AS bp");
  statement->Bind(1, std::u16string());
  statement->Bind(2, std::string());
  statement->Bind(3, std::vector<uint8_t>());
  statement->Bind(4, u"ignored", 0);
  statement->Bind(5, "ignored", 0);
  statement->Bind(6, static_cast<const void*>("x"), 0);
  DbRecord& row = statement->ExecuteQuery()->GetRecord();
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(row.IsNull(i)) << i;
    EXPECT_EQ(row.GetColumnType(i), 5) << i;
  }
  EXPECT_TRUE(row.IsNull(u"w"));
  // Null values leave the caller's buffers as they were.
  std::u16string wide = u"kept";
  std::string narrow = "kept";
  std::vector<uint8_t> blob{9, 9};
  int size = -1;
  EXPECT_EQ(row.GetWString(0, wide), u"kept");
  EXPECT_EQ(row.GetString(1, narrow), "kept");
  row.GetBlob(2, blob);
  EXPECT_EQ(blob, (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(row.GetBlob(2, size), nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(DbLayerTest, RecordSetWalksForwardAndRestartsFromTheFirstRow) {
  statement->Prepare(db.get(),
                     u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 4)"
                     u" SELECT x AS Value, x * 10 AS Tens FROM n");
  DbRecordSet* rows = statement->ExecuteQuery();
  EXPECT_TRUE(rows->IsOpen());
  EXPECT_TRUE(rows->IsBOF());
  EXPECT_EQ(rows->GetColumnCount(), 2);
  EXPECT_EQ(std::u16string(rows->GetColumnName(1)), u"Tens");
  EXPECT_EQ(rows->GetColumnIndex(u"Tens"), 1);
  EXPECT_EQ(rows->GetRecord().GetColumnIndex(u"Value"), 0);
  EXPECT_EQ(rows->GetRecord().GetInt(u"Value"), 1);
  EXPECT_EQ(rows->MoveNext(), 100);
  EXPECT_FALSE(rows->IsBOF());
  rows->Move(2);
  EXPECT_EQ(rows->GetRecord().GetInt(u"Tens"), 40);
  EXPECT_EQ(rows->MoveNext(), 101);
  EXPECT_TRUE(rows->IsEOF());
  EXPECT_EQ(rows->MoveFirst(), statement.get());
  EXPECT_TRUE(rows->IsBOF());
  EXPECT_FALSE(rows->IsEOF());
  EXPECT_EQ(rows->GetRecord().GetInt(0), 1);
  rows->Close();
  EXPECT_FALSE(rows->IsOpen());
  EXPECT_EQ(CatchDb([&] { rows->GetRecord().GetInt(0); }).code, dberr::kStatementNotInitialized);
}

TEST_F(DbLayerTest, EmptyResultIsAtItsEndAtOnce) {
  statement->Prepare(db.get(), u"SELECT 1 AS x WHERE 0");
  DbRecordSet* rows = statement->ExecuteQuery();
  EXPECT_TRUE(rows->IsEOF());
  EXPECT_TRUE(rows->IsBOF());
  EXPECT_EQ(CatchDb([&] { rows->MoveNext(); }).code, dberr::kEndOfRecordset);
}

TEST_F(DbLayerTest, FailingStepInMoveNextEndsTheRowsWithoutException) {
  statement->Prepare(db.get(),
                     u"SELECT CASE WHEN x = 2 THEN abs(-9223372036854775807 - 1) ELSE x END"
                     u" FROM (SELECT 1 AS x UNION ALL SELECT 2 UNION ALL SELECT 3)");
  DbRecordSet* rows = statement->ExecuteQuery();
  ASSERT_FALSE(rows->IsEOF());
  EXPECT_EQ(rows->GetRecord().GetInt(0), 1);
  int result = 0;
  EXPECT_FALSE(CatchDb([&] { result = rows->MoveNext(); }).thrown);
  EXPECT_EQ(result, 1);  // SQLITE_ERROR, reported only through the result
  EXPECT_TRUE(rows->IsEOF());
}

// The connection runs without a journal, so a rollback ends the transaction but does
// not promise to undo its changes; only the transaction state is checked for it.
TEST_F(DbLayerTest, OneTransactionAtATime) {
  Run(u"CREATE TABLE t(x INTEGER)");
  db->BeginTransaction();
  Run(u"INSERT INTO t VALUES(1)");
  db->CommitTransaction();
  EXPECT_EQ(Column0(u"SELECT x FROM t"), (std::vector<int64_t>{1}));
  EXPECT_EQ(CatchDb([&] { db->CommitTransaction(); }).code, dberr::kMultipleTransactionNotSupport);
  db->BeginTransaction();
  db->RollbackTransaction();
  EXPECT_EQ(CatchDb([&] { db->RollbackTransaction(); }).code, dberr::kMultipleTransactionNotSupport);
  // A failed COMMIT keeps the transaction open.
  Run(u"CREATE TABLE parent(id INTEGER PRIMARY KEY)");
  Run(u"CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
  Run(u"PRAGMA foreign_keys=ON");
  db->BeginTransaction();
  Run(u"INSERT INTO child VALUES(42)");
  const DbError commit = CatchDb([&] { db->CommitTransaction(); });
  EXPECT_EQ(commit.code, 0xe0140013u);  // SQLITE_CONSTRAINT
  EXPECT_EQ(commit.message, u"FOREIGN KEY constraint failed");
  EXPECT_EQ(CatchDb([&] { db->BeginTransaction(); }).code, dberr::kMultipleTransactionNotSupport);
  db->RollbackTransaction();
  db->BeginTransaction();  // none open any more
  db->CommitTransaction();
}

TEST_F(DbLayerTest, ChangesLastRowIdAndReuseAfterReset) {
  Run(u"CREATE TABLE t(x INTEGER)");
  statement->Prepare(db.get(), u"INSERT INTO t VALUES(?)");
  for (int value : {5, 6, 7}) {
    statement->Bind(1, value);
    EXPECT_EQ(statement->Execute(), 101);
    statement->Reset();
  }
  EXPECT_EQ(statement->GetLastInsertRowId(), 3);
  statement->Prepare(db.get(), u"DELETE FROM t WHERE x > 5");
  statement->Execute();
  EXPECT_EQ(statement->GetChanges(), 2);
  EXPECT_EQ(statement->GetChangedRows(), 2);
  EXPECT_EQ(Column0(u"SELECT x FROM t"), (std::vector<int64_t>{5}));
}

TEST_F(DbLayerTest, ReopeningClosesTheFirstConnectionAndItsStatements) {
  Run(u"CREATE TABLE t(x INTEGER)");
  auto open = CreateDbStatement();
  open->Prepare(db.get(), u"SELECT * FROM t");  // left prepared: Close finalizes it
  db->Open(u":memory:");
  EXPECT_EQ(CatchDb([&] { Run(u"SELECT * FROM t"); }).message, u"no such table: t");
  EXPECT_EQ(db->GetDbType(), 1u);
}

}  // namespace
