// Loading SQLite, and what the CRC index and the module do without it. These tests
// change the process-wide library state, so they have their own program.
#include "pluggable/crcindex/sqlite_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/dynlib.h"
#include "common/log/wide_text_stream.h"
#include "common/result_codes.h"
#include "pluggable/crcindex/crc_table_mgr.h"
#include "pluggable/crcindex/db_factory.h"
#include "pluggable/plugin_exports.h"
#include "pluggable/plugin_identity.h"
#include "pluggable/rts_cache_interface.h"
#include "rtscache/rtscache_ids.h"
#include "support/installed_folder.h"
#include "support/store/locked_read.h"
#include "support/temp_folder.h"
#include "tarnref/event_service.h"
#include "tarnref/install.h"
#include "tarnref/log.h"
#include "tarnref/organizer.h"

#ifndef RTS_PARTIAL_SQLITE_PATH
#error "RTS_PARTIAL_SQLITE_PATH names the library with missing entry points"
#endif

namespace {

// Checks how SQLite is loaded at run time, shared between holders and released, and how the CRC
// index, the service and the module's start-up behave once it is gone. Failures are forced either
// with a library that lacks entry points, whose path the build supplies, or by unloading SQLite
// after an object has been constructed. That order matters, because constructing an index or a
// service takes the library, and unloading any earlier would be undone. The fixture unloads around
// each test so that no load leaks into the next.
std::u16string PartialLibrary() {
  const std::string narrow = RTS_PARTIAL_SQLITE_PATH;
  return std::u16string(narrow.begin(), narrow.end());
}

class SqliteLibraryTest : public ::testing::Test {
 protected:
  // Unloading with nothing loaded does no harm, so neither this call nor the one in TearDown needs
  // to know what a test left behind.
  void SetUp() override { UnloadSqliteLibrary(); }
  void TearDown() override { UnloadSqliteLibrary(); }
  // Checks one state from each side: the flag, the function table and both factories, which must
  // return null and not an object with no functions behind it.
  static void ExpectNotLoaded() {
    EXPECT_FALSE(IsSqliteLibraryLoaded());
    EXPECT_EQ(SqliteApi(), nullptr);
    EXPECT_EQ(CreateDbLayer(), nullptr);
    EXPECT_EQ(CreateDbStatement(), nullptr);
  }
};

TEST_F(SqliteLibraryTest, LoadsOnceFromTheTrustedLocation) {
  ASSERT_TRUE(LoadSqliteLibrary()) << std::string(SqliteLibraryError().begin(), SqliteLibraryError().end());
  EXPECT_TRUE(IsSqliteLibraryLoaded());
  EXPECT_NE(CreateDbLayer(), nullptr);
  // False here means that this call loaded nothing, not that SQLite is unavailable. Code that
  // needs the state has to ask IsSqliteLibraryLoaded.
  EXPECT_FALSE(LoadSqliteLibrary()) << "already loaded";
  // An explicit path does not replace the library in use either; the one loaded first stays.
  EXPECT_FALSE(LoadSqliteLibrary(PartialLibrary())) << "already loaded";
  EXPECT_TRUE(IsSqliteLibraryLoaded());
  UnloadSqliteLibrary();
  ExpectNotLoaded();
  UnloadSqliteLibrary();  // nothing left to release
  ExpectNotLoaded();
}

// A slot of the table that no name is resolved into would stay null and be called.
template <auto... Entries>
void ExpectResolved(const SqliteApiRoutines& api) {
  // Expands the member pointers into one flag each, in list order, so the number in a failure
  // message is the position counted from 0: entry 0 is bind_blob.
  const bool resolved[] = {(api.*Entries != nullptr)...};
  for (size_t i = 0; i < sizeof...(Entries); ++i) EXPECT_TRUE(resolved[i]) << "entry " << i << " of the list";
}

TEST_F(SqliteLibraryTest, EveryEntryOfTheTableIsResolved) {
  ASSERT_TRUE(LoadSqliteLibrary()) << std::string(SqliteLibraryError().begin(), SqliteLibraryError().end());
  using T = SqliteApiRoutines;
  // The list is kept by hand: a slot added to SqliteApiRoutines is checked only once it is named
  // here.
  ExpectResolved<&T::bind_blob, &T::bind_double, &T::bind_int, &T::bind_int64, &T::bind_null, &T::bind_text,
                 &T::bind_text16, &T::changes, &T::close, &T::column_blob, &T::column_bytes, &T::column_count,
                 &T::column_double, &T::column_int, &T::column_int64, &T::column_name16, &T::column_text,
                 &T::column_text16, &T::column_type, &T::errmsg16, &T::exec, &T::finalize, &T::last_insert_rowid,
                 &T::open16, &T::reset, &T::step, &T::prepare16_v2, &T::clear_bindings, &T::next_stmt,
                 &T::system_errno>(*SqliteApi());
}

TEST_F(SqliteLibraryTest, MissingOrIncompleteLibraryIsNotLoaded) {
  const rtstest::TempFolder folder;
  const std::filesystem::path missing = folder / "no-such-folder" / "sqlite3.lib";
  EXPECT_FALSE(LoadSqliteLibrary(missing.u16string()));
  EXPECT_FALSE(SqliteLibraryError().empty());
  ExpectNotLoaded();
  // This file does load as a library, and the attempt fails later, when its entry points are
  // looked up. The half-made load must then be undone, which ExpectNotLoaded confirms.
  EXPECT_FALSE(LoadSqliteLibrary(PartialLibrary()));
  EXPECT_EQ(SqliteLibraryError(), u"the library lacks an entry point the database layer calls");
  ExpectNotLoaded();
}

// A library planted in the current folder under SQLite's file name is never the one
// loaded: the planted copy lacks entry points and would fail the load.
TEST_F(SqliteLibraryTest, LibraryInTheCurrentFolderIsNotLoaded) {
  const rtstest::TempFolder folder("rtscache-planted-sqlite");
  const std::filesystem::path& planted = folder.Path();
  const std::filesystem::path partial(PartialLibrary());
  // Both the Linux and the Windows file name are planted, so the test means the same on either
  // platform.
  for (const char* name : {"libsqlite3.so.0", "sqlite3.dll"}) {
    std::filesystem::copy_file(partial, planted / name, std::filesystem::copy_options::overwrite_existing);
  }
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(planted);
  const bool loaded = LoadSqliteLibrary();
  // The current folder belongs to the whole process, so it is put back before the result is
  // checked, whatever that result is.
  std::filesystem::current_path(previous);
  EXPECT_TRUE(loaded) << std::string(SqliteLibraryError().begin(), SqliteLibraryError().end());
  // Only an explicit path reaches the planted file.
  UnloadSqliteLibrary();
  // Shows that the planted file fails when it really is the one opened, so the successful load
  // above cannot have come from it.
  EXPECT_FALSE(LoadSqliteLibrary((planted / "libsqlite3.so.0").u16string()));
  EXPECT_EQ(SqliteLibraryError(), u"the library lacks an entry point the database layer calls");
}

TEST(DynamicLibrary, TrustedLoadTakesBareNamesAndExplicitPathsAreNotSearched) {
  std::u16string error;
  // Names with a folder part are refused here, since this function takes only bare file names.
  EXPECT_EQ(base::LoadLibraryBesideModule(u"sub/sqlite3.dll", u"sub/libsqlite3.so.0", &error), nullptr);
  EXPECT_FALSE(error.empty());
  error.clear();
  // A bare file name given as a path means the current folder, where no such file is.
  EXPECT_EQ(base::LoadLibraryFromPath(u"libsqlite3.so.0.missing", &error), nullptr);
  EXPECT_FALSE(error.empty());
  base::LibraryHandle partial = base::LoadLibraryFromPath(PartialLibrary(), &error);
  ASSERT_NE(partial, nullptr) << std::string(error.begin(), error.end());
  // The partial library exports sqlite3_open16 but not sqlite3_step, so one handle shows both a
  // hit and a miss.
  EXPECT_NE(base::FindLibrarySymbol(partial, "sqlite3_open16"), nullptr);
  EXPECT_EQ(base::FindLibrarySymbol(partial, "sqlite3_step"), nullptr);
  // A null handle is allowed in the lookup, which finds nothing, and in the unload below, which
  // does nothing.
  EXPECT_EQ(base::FindLibrarySymbol(nullptr, "sqlite3_step"), nullptr);
  base::UnloadLibrary(partial);
  base::UnloadLibrary(nullptr);
}

TEST_F(SqliteLibraryTest, HoldersShareOneLoad) {
  AcquireSqliteLibrary();
  AcquireSqliteLibrary();
  EXPECT_TRUE(IsSqliteLibraryLoaded());
  // Two holds less one release leaves one, so the library stays. The second release brings the
  // count to zero and unloads it.
  ReleaseSqliteLibrary();
  EXPECT_TRUE(IsSqliteLibraryLoaded()) << "one holder left";
  ReleaseSqliteLibrary();
  EXPECT_FALSE(IsSqliteLibraryLoaded());
  // What was loaded directly stays loaded when the holders are gone.
  ASSERT_TRUE(LoadSqliteLibrary());
  AcquireSqliteLibrary();
  ReleaseSqliteLibrary();
  EXPECT_TRUE(IsSqliteLibraryLoaded());
}

TEST_F(SqliteLibraryTest, TwoIndexesOutliveEachOther) {
  // Nothing here loads SQLite explicitly: each index takes its own hold when it is constructed.
  auto first = std::make_unique<CCRCTableMgr>();
  CCRCTableMgr second;
  ASSERT_TRUE(first->InitCRCTable());
  ASSERT_TRUE(second.InitCRCTable());
  const uint8_t key[CCRCTableMgr::kCrcKeyBytes] = {1, 2, 3};
  // Destroying the first index gives up only its own hold. If it unloaded SQLite, the second would
  // call functions that are no longer there.
  first.reset();
  EXPECT_TRUE(second.InsertCRC(key, 7));
  std::vector<uint32_t> paths;
  EXPECT_TRUE(second.PurgeCRCwithCRCDiff(key, paths));
  EXPECT_EQ(paths, std::vector<uint32_t>{7});
}

TEST_F(SqliteLibraryTest, IndexWithoutTheLibraryFailsQuietly) {
  tarnref::SetLogLevels("1");
  tarnref::LogCapture capture;
  CCRCTableMgr mgr;
  // This unloads SQLite even though mgr still holds it, so each call below has to cope with a
  // missing function table.
  UnloadSqliteLibrary();
  EXPECT_FALSE(mgr.InitCRCTable());
  const uint8_t key[CCRCTableMgr::kCrcKeyBytes] = {};
  EXPECT_FALSE(mgr.InsertCRC(key, 1));
  std::vector<uint32_t> paths;
  EXPECT_FALSE(mgr.PurgeCRCwithCRCDiff(key, paths));
  EXPECT_FALSE(mgr.ResetCRCTable());
  CWideTextStream out;
  EXPECT_FALSE(mgr.DumpCRCTable(out));
  // The title is written before the database is asked for rows, so a failed dump still leaves this
  // line in the stream.
  EXPECT_EQ(out.Text(), u"*****************QXSM Cache Table Info****************************\n");
  EXPECT_TRUE(capture.Entries().empty());
  tarnref::ClearLogLevels();
}

TEST_F(SqliteLibraryTest, ServiceInitFailsWithoutTheLibrary) {
  IRTSCacheInterface service(nullptr);
  UnloadSqliteLibrary();
  // Init reports failure as 0 and success as 1, unlike CallFunc, which returns result codes.
  EXPECT_EQ(service.Init(u"cache.dat"), 0);
  EXPECT_FALSE(service.IsInitialized());
  EXPECT_EQ(rtstest::PoolOf(service.CacheContextForTest()), nullptr) << "the store is shut down again";
  EXPECT_EQ(rtstest::LockedTable(service.CacheContextForTest().Tables[0]), nullptr);
  _tarn_rts_cachenode node{};
  // The call is refused because the service is not initialized, and the count below shows that it
  // left no item in processing.
  EXPECT_EQ(service.CallFunc(6, &node, nullptr), rts::kErrNotInitialized);
  EXPECT_EQ(service.ProcessingItemCount(), 0);
}

// The module's start-up as the host runs it: the service is constructed (and takes
// the library) by Initialize; without the library, PostInitialize drops the service
// and start-up goes on.
TEST_F(SqliteLibraryTest, StartUpWithoutTheLibraryDropsTheService) {
  const rtstest::InstalledFolder install("rtscache-crc-startup");
  tarnref::SetLogLevels("3");
  tarnref::LogCapture capture;
  tarnref::Organizer organizer;
  ASSERT_EQ(Plugin_Interface_Initialize(organizer.Table()), rts::kOk);
  // The interface must be available at this point, so that the null result after PostInitialize
  // shows the service was dropped there.
  ASSERT_NE(Plugin_Interface_QueryInterface(rts::kInterfaceID), nullptr);
  UnloadSqliteLibrary();
  EXPECT_EQ(Plugin_Interface_PostInitialize(), rts::kOk);
  EXPECT_EQ(Plugin_Interface_QueryInterface(rts::kInterfaceID), nullptr);
  const auto texts = capture.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"IRTSCacheInterface::Init failed ."), texts.end());
  EXPECT_TRUE(organizer.Events().IsRegistered(RTS_EVENT_CRC_DIFFERENCE)) << "registration goes on";
  // The lookup returns null, so this passes a null interface on; the answer must be an error code
  // and not a crash.
  EXPECT_EQ(Plugin_Interface_CallFunc(Plugin_Interface_QueryInterface(rts::kInterfaceID), 6, nullptr, nullptr),
            rts::kErrNotInitialized);
  // Shutting down must also succeed when there is no service left to stop.
  EXPECT_EQ(Plugin_Interface_PreUninitialize(), rts::kOk);
  EXPECT_EQ(Plugin_Interface_Uninitialize(), rts::kOk);
  tarnref::ClearLogLevels();
}

}  // namespace
