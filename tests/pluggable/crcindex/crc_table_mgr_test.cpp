/*
 * Exercises the CRC index, an SQLite table of path hash and CRC hash pairs, directly through its
 * manager. Pairs go in by insert; a purge by CRC lists the paths that carry it and deletes all
 * rows of those paths; a dump writes the rows out as text. Scoped fault objects make a chosen
 * SQLite call fail, and captured log records show how the manager reported it. Tests that cause a
 * failure also check that the manager works again afterwards.
 */
#include "pluggable/crcindex/crc_table_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/log/wide_text_stream.h"
#include "support/crc_db_fixture.h"
#include "support/crc_keys.h"
#include "tarnref/log.h"

namespace {

using crctest::HashOf;
using crctest::Key;
using Rows = std::multiset<std::pair<uint32_t, uint32_t>>;

// Makes the fault that fails the nth call of an entry point with SQLITE_IOERR.
using Fault = std::function<std::shared_ptr<void>()>;
// Entry names one function of the SQLite routine table, and nth counts the calls to it from 1. The
// result is a recipe and not a live fault, so that a table of cases can be built without any fault
// being active.
template <auto Entry>
Fault Fail(int nth) {
  // The fault starts to count when it is made here, and ends when the last pointer to it goes.
  // shared_ptr<void> hides the differing CallFault types but still runs the right destructor.
  return [nth] { return std::make_shared<crctest::CallFault<Entry>>(nth, sqliteapi::kIoError); };
}

// Gives each test a freshly initialised index and a log capture. The helpers take small seeds in
// place of whole CRC keys.
class CrcTableMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tarnref::SetLogLevels("Plugin Realtime Cache=1");
    ASSERT_TRUE(mgr.InitCRCTable());
  }
  void TearDown() override { tarnref::ClearLogLevels(); }
  bool Insert(uint32_t seed, uint32_t pathHash) { return mgr.InsertCRC(Key(seed).data(), pathHash); }
  // Sorts the paths, so tests do not depend on the order in which the rows are listed. Pass
  // expected as false where the purge itself has to fail.
  std::vector<uint32_t> Purge(uint32_t seed, bool expected = true) {
    std::vector<uint32_t> paths;
    EXPECT_EQ(mgr.PurgeCRCwithCRCDiff(Key(seed).data(), paths), expected);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // Keeps only the manager's own records of one level, in the order they were logged. The tests
  // look for its errors at level 5.
  std::vector<std::u16string> Logged(uint32_t level) {
    std::vector<std::u16string> texts;
    for (const auto& entry : capture.Entries()) {
      if (entry.level == level && entry.file == u"CRCTableMgr") texts.push_back(entry.text);
    }
    return texts;
  }

  // Declared before the manager and so destroyed after it: the capture is still there while the
  // manager shuts down.
  tarnref::LogCapture capture;
  CCRCTableMgr mgr;
};

// Repeating a pair counts as success and logs no error. Rows is a multiset, so a second copy of
// the row would show up in the comparison.
TEST_F(CrcTableMgrTest, SamePairTwiceLeavesOneRow) {
  EXPECT_TRUE(Insert(1, 100));
  EXPECT_TRUE(Insert(1, 100));
  EXPECT_TRUE(Insert(1, 101));
  EXPECT_EQ(crctest::Rows(mgr), (Rows{{100, HashOf(Key(1))}, {101, HashOf(Key(1))}}));
  EXPECT_TRUE(Logged(5).empty());
}

TEST_F(CrcTableMgrTest, CrcDifferenceListsEveryFileAndDropsAllTheirRows) {
  // Files 10 and 20 share CRC 1; file 10 also carries 2, file 20 carries 3, file 30 only 2.
  for (auto [seed, path] : {std::pair{1u, 10u}, {2u, 10u}, {1u, 20u}, {3u, 20u}, {2u, 30u}}) {
    ASSERT_TRUE(Insert(seed, path));
  }
  // Purging 1 finds files 10 and 20 and deletes every row of both, including their rows for CRCs 2
  // and 3. Only file 30 with CRC 2 is left, which is why the purge of 3 finds nothing and the
  // purge of 2 lists 30 alone.
  EXPECT_EQ(Purge(1), (std::vector<uint32_t>{10, 20}));
  EXPECT_EQ(crctest::Rows(mgr), (Rows{{30, HashOf(Key(2))}}));
  EXPECT_EQ(Purge(3), std::vector<uint32_t>{});  // file 20 left the index entirely
  EXPECT_EQ(Purge(2), (std::vector<uint32_t>{30}));
  EXPECT_TRUE(crctest::Rows(mgr).empty());
}

// Finding no file is success, not failure, and what the caller's list already held is left in
// place.
TEST_F(CrcTableMgrTest, UnknownCrcListsAndRemovesNothing) {
  ASSERT_TRUE(Insert(1, 10));
  std::vector<uint32_t> paths{77};  // the list is appended to
  EXPECT_TRUE(mgr.PurgeCRCwithCRCDiff(Key(99).data(), paths));
  EXPECT_EQ(paths, std::vector<uint32_t>{77});
  EXPECT_EQ(crctest::Rows(mgr).size(), 1u);
}

// SQLite's bind_int takes a signed 32-bit value, so hashes from 2 to the 31 up are stored as
// negative numbers. They must be turned back when read: 4000000000 would otherwise come out as
// -294967296, and 0xffffffff as -1.
TEST_F(CrcTableMgrTest, HashesFrom2To31AndAboveComeBackUnchanged) {
  const crctest::CrcKey high = crctest::HighKey();
  ASSERT_TRUE(mgr.InsertCRC(high.data(), 4000000000u));
  ASSERT_TRUE(mgr.InsertCRC(high.data(), 0x80000000u));
  ASSERT_TRUE(mgr.InsertCRC(high.data(), 0xffffffffu));
  testing::internal::CaptureStdout();
  CWideTextStream out;
  EXPECT_TRUE(mgr.DumpCRCTable(out));
  const std::string printed = testing::internal::GetCapturedStdout();
  // The expected CRC number is formatted by the same stream class as the dump. The dump also
  // prints its rows to standard output, so a narrow copy is made for that comparison.
  const std::u16string crc = CWideTextStream().operator<<(HashOf(high)).Text();
  const std::string crc8(crc.begin(), crc.end());
  EXPECT_NE(out.Text().find(u"4000000000\t" + crc + u"\n"), std::u16string::npos);
  EXPECT_NE(out.Text().find(u"2147483648\t" + crc + u"\n"), std::u16string::npos);
  EXPECT_NE(out.Text().find(u"4294967295\t" + crc + u"\n"), std::u16string::npos);
  EXPECT_NE(printed.find("4000000000\t" + crc8 + "\n"), std::string::npos) << printed;
  std::vector<uint32_t> paths;
  ASSERT_TRUE(mgr.PurgeCRCwithCRCDiff(high.data(), paths));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<uint32_t>{0x80000000u, 4000000000u, 0xffffffffu}));
}

// A table never filled and one emptied by a reset must dump alike, as the title with no rows.
TEST_F(CrcTableMgrTest, EmptyTableDumpsTheTitleAlone) {
  CWideTextStream out;
  EXPECT_TRUE(mgr.DumpCRCTable(out));
  EXPECT_EQ(out.Text(), crctest::kDumpTitle);
  ASSERT_TRUE(Insert(1, 10));
  EXPECT_TRUE(mgr.ResetCRCTable());
  out.Clear();
  EXPECT_TRUE(mgr.DumpCRCTable(out));
  EXPECT_EQ(out.Text(), crctest::kDumpTitle);
}

TEST_F(CrcTableMgrTest, EveryInitStartsEmpty) {
  ASSERT_TRUE(Insert(1, 10));
  ASSERT_TRUE(mgr.InitCRCTable());  // a second Init replaces the database
  EXPECT_TRUE(crctest::Rows(mgr).empty());
  ASSERT_TRUE(Insert(1, 10));
  // Closing twice in a row is allowed, and Init must work afterwards.
  mgr.unInitCRCTable();
  mgr.unInitCRCTable();
  ASSERT_TRUE(mgr.InitCRCTable());
  EXPECT_TRUE(crctest::Rows(mgr).empty());
  EXPECT_EQ(Purge(1), std::vector<uint32_t>{});
}

// Without a connection each of the four operations returns false and logs one error, in the order
// called. The dump also writes its error into the stream after the title, there as a signed
// decimal where the log has hexadecimal.
TEST_F(CrcTableMgrTest, WithoutADatabaseEveryOperationFailsAndLogs) {
  mgr.unInitCRCTable();
  EXPECT_FALSE(Insert(1, 10));
  Purge(1, false);
  EXPECT_FALSE(mgr.ResetCRCTable());
  CWideTextStream out;
  EXPECT_FALSE(mgr.DumpCRCTable(out));
  // 0xe0130004 as a signed decimal.
  EXPECT_EQ(out.Text(), std::u16string(crctest::kDumpTitle) +
                            u"CCRCTableMgr::DumpCRCTable -535625724, TARN_ERR_DB_CONNECTION_NOT_OPENED");
  const std::vector<std::u16string> expected{
      u"CCRCTableMgr::InsertCRC 0xe0130004, TARN_ERR_DB_CONNECTION_NOT_OPENED",
      u"CCRCTableMgr::PurgeCRCwithCRCDiff 0xe0130004, TARN_ERR_DB_CONNECTION_NOT_OPENED",
      u"CCRCTableMgr::ResetCRCTable 0xe0130004, TARN_ERR_DB_CONNECTION_NOT_OPENED",
      u"CCRCTableMgr::DumpCRCTable 0xe0130004, TARN_ERR_DB_CONNECTION_NOT_OPENED",
  };
  EXPECT_EQ(Logged(5), expected);
  ASSERT_TRUE(mgr.InitCRCTable());  // and it recovers with a new database
  EXPECT_TRUE(Insert(1, 10));
}

TEST_F(CrcTableMgrTest, FailingStepWhileListingFailsThePurge) {
  for (uint32_t path : {10u, 20u, 30u}) ASSERT_TRUE(Insert(1, path));
  std::vector<uint32_t> paths;
  {
    // The first step gives a row, the second one fails: the list is incomplete.
    crctest::StepFault fault(2, sqliteapi::kIoError);
    EXPECT_FALSE(mgr.PurgeCRCwithCRCDiff(Key(1).data(), paths));
  }
  // The path read before the failure stays in the caller's list, so after a false return the list
  // may be partial.
  EXPECT_EQ(paths.size(), 1u);
  EXPECT_EQ(crctest::Rows(mgr).size(), 3u) << "nothing is deleted from a partial list";
  // The code ends in 0a, which is 10, the value of SQLITE_IOERR.
  EXPECT_EQ(Logged(5), std::vector<std::u16string>{u"CCRCTableMgr::PurgeCRCwithCRCDiff 0xe014000a, "});
  EXPECT_EQ(Purge(1), (std::vector<uint32_t>{10, 20, 30}));  // the next purge works again
  EXPECT_TRUE(crctest::Rows(mgr).empty());
}

// The failed pair leaves no row, and the failure does not spoil the next insert: only path 20 is
// in the table.
TEST_F(CrcTableMgrTest, FailingInsertIsReportedAndTheNextOneWorks) {
  {
    crctest::StepFault fault(1, sqliteapi::kIoError);
    EXPECT_FALSE(Insert(1, 10));
  }
  const auto logged = Logged(5);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind(u"CCRCTableMgr::InsertCRC 0xe014000a, ", 0), 0u) << "code of the failed step";
  EXPECT_TRUE(Insert(2, 20));
  EXPECT_EQ(crctest::Rows(mgr), (Rows{{20, HashOf(Key(2))}}));
}

// One row is out before the second step fails, so the error text follows output already written
// and is searched for, not compared with the whole stream.
TEST_F(CrcTableMgrTest, FailingStepWhileDumpingFailsTheDump) {
  ASSERT_TRUE(Insert(1, 10));
  ASSERT_TRUE(Insert(2, 20));
  CWideTextStream out;
  {
    crctest::StepFault fault(2, sqliteapi::kIoError);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mgr.DumpCRCTable(out));
    testing::internal::GetCapturedStdout();
  }
  EXPECT_NE(out.Text().find(u"CCRCTableMgr::DumpCRCTable -535560182, "), std::u16string::npos) << "0xe014000a";
}

// Every call of an operation is checked: whichever one fails, the operation fails with
// one log record of that call's code, and works again once the call does.
TEST_F(CrcTableMgrTest, AFailureAtAnyCallFailsTheOperation) {
  struct Operation {
    std::function<bool()> run;
    const char16_t* logged;  // its records begin so, the code of SQLITE_IOERR following
    bool withRows;           // the insert's calls are counted from an empty index
  };
  // Runs on an empty index because an earlier insert would already have prepared the statement,
  // and the prepare would no longer be call 1.
  const Operation insert{[this] { return Insert(3, 30); }, u"CCRCTableMgr::InsertCRC ", false};
  const Operation purge{[this] {
                          std::vector<uint32_t> paths;
                          return mgr.PurgeCRCwithCRCDiff(Key(1).data(), paths);
                        },
                        u"CCRCTableMgr::PurgeCRCwithCRCDiff ", true};
  const Operation dump{[this] {
                         CWideTextStream out;
                         testing::internal::CaptureStdout();
                         const bool dumped = mgr.DumpCRCTable(out);
                         testing::internal::GetCapturedStdout();
                         return dumped;
                       },
                       u"CCRCTableMgr::DumpCRCTable ", true};
  const Operation empty{[this] { return mgr.ResetCRCTable(); }, u"CCRCTableMgr::ResetCRCTable ", true};
  const Operation init{[this] { return mgr.InitCRCTable(); }, u"CCRCTableMgr::InitCRCTable ", true};
  // Each number is the position of a call within one operation. A purge prepares its listing
  // (prepare 1) and binds the CRC hash (bind 1); three steps give two rows and the end, then comes
  // reset 1. One delete statement (prepare 2) serves both files: binds 2 and 3, steps 4 and 5.
  // Changing the order or number of SQLite calls in the manager shifts these positions.
  const struct {
    const char* name;
    Fault fault;
    const Operation& operation;
  } cases[] = {
      // The insert statement is prepared on the first insert after each Init.
      {"insert: prepare", Fail<&SqliteApiRoutines::prepare16_v2>(1), insert},
      {"insert: CRC hash", Fail<&SqliteApiRoutines::bind_int>(1), insert},
      {"insert: path hash", Fail<&SqliteApiRoutines::bind_int>(2), insert},
      {"insert: reset", Fail<&SqliteApiRoutines::reset>(1), insert},
      // Key 1 has two files: the listing's steps are 1 to 3, the deletes' 4 and 5.
      {"purge: prepare the listing", Fail<&SqliteApiRoutines::prepare16_v2>(1), purge},
      {"purge: bind the CRC hash", Fail<&SqliteApiRoutines::bind_int>(1), purge},
      {"purge: first row", Fail<&SqliteApiRoutines::step>(1), purge},
      {"purge: end of the rows", Fail<&SqliteApiRoutines::step>(3), purge},
      {"purge: reset the listing", Fail<&SqliteApiRoutines::reset>(1), purge},
      {"purge: prepare the delete", Fail<&SqliteApiRoutines::prepare16_v2>(2), purge},
      {"purge: bind a path hash", Fail<&SqliteApiRoutines::bind_int>(3), purge},
      {"purge: second delete", Fail<&SqliteApiRoutines::step>(5), purge},
      {"purge: reset a delete", Fail<&SqliteApiRoutines::reset>(2), purge},
      {"dump: prepare", Fail<&SqliteApiRoutines::prepare16_v2>(1), dump},
      {"dump: first row", Fail<&SqliteApiRoutines::step>(1), dump},
      {"dump: end of the rows", Fail<&SqliteApiRoutines::step>(3), dump},
      {"reset: delete", Fail<&SqliteApiRoutines::step>(1), empty},
      {"init: a connection setting", Fail<&SqliteApiRoutines::exec>(2), init},
      {"init: create the table", Fail<&SqliteApiRoutines::step>(1), init},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(mgr.InitCRCTable());  // it keeps no statement: the calls count from here
    if (c.operation.withRows) {
      ASSERT_TRUE(Insert(1, 10));
      ASSERT_TRUE(Insert(1, 20));
    }
    // Drops whatever the preparation logged, so that the one record expected below can come only
    // from the failing run.
    capture.Clear();
    {
      // Made after the inserts, so their calls are not counted, and gone at the end of the block,
      // so the repeated run below meets no fault.
      const std::shared_ptr<void> fault = c.fault();
      EXPECT_FALSE(c.operation.run());
    }
    const std::vector<std::u16string> logged = Logged(5);
    // Exactly one record: a failure deep inside an operation must not be logged again on its way
    // out.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind(std::u16string(c.operation.logged) + u"0xe014000a, ", 0), 0u)
        << std::string(logged[0].begin(), logged[0].end());
    EXPECT_TRUE(c.operation.run()) << "works again";
  }
}

}  // namespace
