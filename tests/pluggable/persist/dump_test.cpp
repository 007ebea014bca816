/*
 * Dumps the cache tables, the version history and the CRC index into a folder and checks the text
 * report line by line and the binary table files byte by byte. A test puts records into the
 * tables, calls Run, and reads the results back through Report, Lines and Names. The report is
 * appended to by each dump, while the table files are replaced. Later tests give the dump hostile
 * names, a folder that is missing or too long, a leftover work file and a freed table, and check
 * how far it gets. Expected positions in the report follow from the fixed length of a table
 * section.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/text.h"
#include "pluggable/crcindex/crc_table_mgr.h"
#include "support/persist_fixture.h"
#include "support/shown_name_reader.h"
#include "support/store/locked_read.h"

namespace persisttest {
namespace {

// Splits at CR LF only, so a lone CR or LF stays inside its line. Text after the last CR LF is not
// returned but makes the expectation fail, which catches a row cut short.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

// Lowest byte first, as in the table files: 0x454501 becomes 01 45 45 00.
std::string U32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

const uint8_t kCrcKey[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

class Dump : public StoreTest {
 protected:
  // The dump folder is the temporary folder itself, so whatever a dump creates there shows up in
  // Names.
  void SetUp() override {
    StoreTest::SetUp();
    ctx.strDumpFolder = folder.Path().u16string();
    ASSERT_TRUE(crc.InitCRCTable());
    tarnref::SetLogLevels("Plugin Realtime Cache=3");
  }
  // The CRC table is taken down here, before the base ends the store, to pair with InitCRCTable in
  // SetUp.
  void TearDown() override {
    tarnref::ClearLogLevels();
    crc.unInitCRCTable();
    StoreTest::TearDown();
  }
  // A result of 1 does not mean that the whole dump was made: it is also returned when the dump
  // stops at table 1 after copying table 0. Tests therefore look at the files as well.
  int Run() { return util.DumpHashEntryInfo(ctx, crc, history); }
  std::string Report() { return ReadFileBytes(folder / "AllCacheRecord.txt"); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
      names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  rtstest::TempFolder folder;
  CCRCTableMgr crc;
  tarnref::LogCapture capture;
};

// The lines of one table section: header, time, counters, records, empty line.
void ExpectTableSection(const std::vector<std::string>& lines, size_t at, int index,
                        const std::vector<std::string>& counters, const std::vector<std::string>& records) {
  // One header, one time line and nine counters put the first record at offset 11, and the empty
  // line ends the section. Being an assertion, it leaves only this helper when it fails, and the
  // calling test goes on.
  ASSERT_GE(lines.size(), at + 11 + records.size() + 1);
  EXPECT_EQ(lines[at], "*****************Cache Table " + std::to_string(index) + "****************************");
  // The time of the dump cannot be known, so only its form is checked. One or two digits are
  // accepted for each part.
  EXPECT_TRUE(std::regex_match(lines[at + 1], std::regex("time [0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}"))) << lines[at + 1];
  const char* labels[] = {"cache table bucket deep",
                          "cache table bucket size",
                          "items",
                          "collision",
                          "total query",
                          "total insert",
                          "total hit",
                          "waste cost",
                          "empty bucket"};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(lines[at + 2 + i], std::string(labels[i]) + "\t" + counters[i]);
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(lines[at + 11 + i], records[i]);
  EXPECT_EQ(lines[at + 11 + records.size()], "");
}

TEST_F(Dump, ReportHeadingTablesAndRecordLines) {
  ctx.bThresholdMode = true;
  ctx.uiPatternType = 1;
  for (uint32_t v : {100u, 101u, 102u}) history.AddVer(v);
  const auto a = MakeRecord(u"C:\\A.TXT", 1);
  Put(0, a);
  // This lookup is what sets table 0 apart from table 2 below: it raises the total query and total
  // hit counters to 1 and the query count of the record from 1 to 2.
  ASSERT_NE(ht_find(rtstest::LockedTable(ctx.Tables[0]), RtsKeyBytes(a.uiFileNameLength), a.szFileName, a.uiPathHash),
            nullptr);
  Put(2, MakeRecord(u"COPY.BIN", 2));
  // Links the key to the path hash of the first record, which gives the single row of the CRC
  // section at the end.
  ASSERT_TRUE(crc.InsertCRC(kCrcKey, a.uiPathHash));
  EXPECT_EQ(Run(), 1);

  const auto lines = Lines(Report());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "          Threshold Mode: ON");
  EXPECT_EQ(lines[1], "            Pattern Type: ZDR");
  EXPECT_EQ(lines[2], "  Historical Pattern Ver: 100, 101, 102");
  EXPECT_EQ(lines[3], "");
  // The numbers come from the second argument of MakeRecord: with 1 they are 33, 3001, 4001, 6 and
  // 101, and with 2, as in the row for table 2, each is one higher.
  const std::string aLine = "query\t2\tRavage_Count\t1\tPathHash\t" + std::to_string(a.uiPathHash) +
                            "\tulFileAttribute\t33\tulFileIndexHigh\t3001\tulFileIndexLow\t4001"
                            "\tuiCountOfVirusScan\t6\tuiLastScanPatternVer\t101\t\tC:\\A.TXT";
  ExpectTableSection(lines, 4, 0, {"50", "8192", "1", "0", "1", "1", "1", "0", "8191"}, {aLine});
  ExpectTableSection(lines, 17, 1, {"50", "8192", "0", "0", "0", "0", "0", "0", "8192"}, {});
  const auto copy = MakeRecord(u"COPY.BIN", 2);
  const std::string copyLine = "query\t1\tRavage_Count\t2\tPathHash\t" + std::to_string(copy.uiPathHash) +
                               "\tulFileAttribute\t34\tulFileIndexHigh\t3002\tulFileIndexLow\t4002"
                               "\tuiCountOfVirusScan\t7\tuiLastScanPatternVer\t102\t\tCOPY.BIN";
  ExpectTableSection(lines, 29, 2, {"50", "8192", "1", "0", "0", "1", "0", "0", "8191"}, {copyLine});
  // Then the CRC index's section, its rows in the same report.
  ASSERT_EQ(lines.size(), 44u);
  EXPECT_EQ(lines[42], "*****************QXSM Cache Table Info****************************");
  // The CRC row shows the path hash and then the hash of the 18 key bytes, not the key itself.
  EXPECT_EQ(lines[43], std::to_string(a.uiPathHash) + "\t" + std::to_string(ht_hash(kCrcKey, 18)));
}

TEST_F(Dump, HeadingForOtherSettings) {
  struct Case {
    bool mode;
    uint32_t type;
    std::vector<uint32_t> versions;
    std::string modeLine, typeLine, historyLine;
  };
  // Types 0 and 5 both give Unknown, 2 gives QXSM, and type 1 is covered by the test above. An
  // empty history is written as a word in braces rather than as a blank.
  const std::vector<Case> cases = {
      {false,
       0,
       {},
       "          Threshold Mode: OFF",
       "            Pattern Type: Unknown",
       "  Historical Pattern Ver: {empty}"},
      {true, 2, {7}, "          Threshold Mode: ON", "            Pattern Type: QXSM", "  Historical Pattern Ver: 7"},
      {false,
       5,
       {1, 2},
       "          Threshold Mode: OFF",
       "            Pattern Type: Unknown",
       "  Historical Pattern Ver: 1, 2"},
  };
  for (const Case& c : cases) {
    // Dumps append to the report, so without this the first three lines would still be those of
    // the first case.
    std::filesystem::remove(folder / "AllCacheRecord.txt");
    ctx.bThresholdMode = c.mode;
    ctx.uiPatternType = c.type;
    history.Clear();
    for (uint32_t v : c.versions) history.AddVer(v);
    Run();
    const auto lines = Lines(Report());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], c.modeLine);
    EXPECT_EQ(lines[1], c.typeLine);
    EXPECT_EQ(lines[2], c.historyLine);
  }
}

TEST_F(Dump, BinaryTableFilesAndNoWorkFilesLeft) {
  const auto a = MakeRecord(u"C:\\A", 1);
  const auto b = MakeRecord(u"C:\\B", 2);
  Put(0, a);
  Put(0, b);
  EXPECT_EQ(Run(), 1);
  // The full listing also shows that no work file such as hash0 is left beside the finished ones.
  EXPECT_EQ(Names(), (std::vector<std::string>{"AllCacheRecord.txt", "CacheHash0", "CacheHash1", "CacheHash2"}));
  // A table file holds the record count, an opening mark, the records and a closing mark. The
  // numbers take 4 bytes each and a record 568.
  EXPECT_EQ(ReadFileBytes(folder / "CacheHash0"),
            U32(2) + U32(0x454501) + RecordBytes(a) + RecordBytes(b) + U32(0x545402));
  // The length is given because the text contains zero bytes, at which a plain C string would end.
  // An empty table still has its count of 0 and both marks.
  const std::string empty("\x00\x00\x00\x00\x01\x45\x45\x00\x02\x54\x54\x00", 12);
  EXPECT_EQ(ReadFileBytes(folder / "CacheHash1"), empty);
  EXPECT_EQ(ReadFileBytes(folder / "CacheHash2"), empty);
}

TEST_F(Dump, SecondDumpAppendsAReportAndReplacesTheTableFiles) {
  Put(0, MakeRecord(u"C:\\FIRST", 1));
  ASSERT_EQ(Run(), 1);
  const std::string first = Report();
  const auto second = MakeRecord(u"C:\\SECOND", 2);
  Put(0, second);
  ASSERT_EQ(Run(), 1);
  const std::string both = Report();
  // The second report has one record more, so the two together must be at least twice as long as
  // the first.
  ASSERT_GT(both.size(), 2 * first.size() - 1);
  EXPECT_EQ(both.substr(0, first.size()), first);
  // Searching from position 1 skips the heading at the very start, so the next one found must
  // begin exactly where the first report ended.
  EXPECT_EQ(both.find("          Threshold Mode: ", 1), first.size());
  const std::string table0 = ReadFileBytes(folder / "CacheHash0");
  // Count and two marks make 12 bytes, plus two records.
  EXPECT_EQ(table0.size(), 12u + 2 * 568u);
  // Skips 8 bytes of count and opening mark and the 568 of the first record to reach the second
  // one.
  EXPECT_EQ(table0.substr(8 + 568, 568), RecordBytes(second));
  EXPECT_FALSE(std::filesystem::exists(folder / "hash0"));
}

TEST_F(Dump, NonAsciiPathIsWrittenAsUtf8) {
  Put(0, MakeRecord(u"C:\\D\u00c9J\u00c0\\\u65e5\u672c.TXT", 1));
  Run();
  // The two tabs before and the CR LF after the name show that it is the last field and that
  // nothing is added to it.
  EXPECT_NE(Report().find("\t\tC:\\D\xc3\x89J\xc3\x80\\\xe6\x97\xa5\xe6\x9c\xac.TXT\r\n"), std::string::npos);
}

// A name is one field at the end of its row: a line end in it would start a row of its
// own, which a reader of the report takes for a record or a counter of the plug-in.
TEST_F(Dump, ALineEndInANameForgesNoRow) {
  // The name carries a complete record row and a counter line, each set off by CR LF. Written as
  // it is, it would give two rows starting with query and a false items counter.
  const std::u16string forged =
      u"C:\\A\r\nquery\t9\tRavage_Count\t0\tPathHash\t1\tulFileAttribute\t0\tulFileIndexHigh\t0\tulFileIndexLow\t0"
      u"\tuiCountOfVirusScan\t99\tuiLastScanPatternVer\t0\t\tC:\\FORGED\r\nitems\t9999";
  Put(0, MakeRecord(forged, 1));
  ASSERT_EQ(Run(), 1);
  const auto lines = Lines(Report());
  size_t rows = 0;
  for (const std::string& line : lines) {
    EXPECT_NE(line, "items\t9999");
    if (line.rfind("query\t", 0) == 0) ++rows;
  }
  EXPECT_EQ(rows, 1u) << "one record, one row";
  // The section must have the usual length with a single row, so the line ends in the name moved
  // nothing. The expected name comes from ShownNameUtf8 here; the next test pins that form down
  // with literal text.
  ExpectTableSection(lines, 4, 0, {"50", "8192", "1", "0", "0", "1", "0", "0", "8191"},
                     {"query\t1\tRavage_Count\t1\tPathHash\t" + std::to_string(MakeRecord(forged, 1).uiPathHash) +
                      "\tulFileAttribute\t33\tulFileIndexHigh\t3001\tulFileIndexLow\t4001\tuiCountOfVirusScan\t6"
                      "\tuiLastScanPatternVer\t101\t\t" +
                      platform::ShownNameUtf8(forged)});
}

// Each name's row ends with its shown form, which reads back to the record's name; names
// without controls or bytes that are not UTF-8 are written as before.
TEST_F(Dump, NamesAreShownVisiblyAndReadBack) {
  // The last three names must stay distinct. The lone surrogate 0xDCFF stands for a raw byte and
  // is shown as an escape, a real U+FFFD is written as UTF-8, and a name that already contains the
  // text of an escape gets its backslash doubled. Other backslashes stay single.
  const std::vector<std::pair<std::u16string, std::string>> names = {
      {u"C:\\PLAIN\\NAME.TXT", "C:\\PLAIN\\NAME.TXT"},
      {u"C:\\LINE\nEND", "C:\\LINE\\x0aEND"},
      {u"C:\\TAB\tHERE", "C:\\TAB\\x09HERE"},
      {u"C:\\ESC\x1b[2J", "C:\\ESC\\x1b[2J"},
      {u"C:\\DEL\x7f", "C:\\DEL\\x7f"},
      {std::u16string(u"/SRV/BYTE") + char16_t{0xDCFF}, "/SRV/BYTE\\xff"},
      {u"/SRV/BYTE\uFFFD", "/SRV/BYTE\xef\xbf\xbd"},
      {u"C:\\LOOKS\\xff", "C:\\LOOKS\\\\xff"},
  };
  for (size_t i = 0; i < names.size(); ++i) Put(0, MakeRecord(names[i].first, static_cast<uint32_t>(i + 1)));
  ASSERT_EQ(Run(), 1);
  const auto lines = Lines(Report());
  std::vector<std::u16string> read;
  for (const std::string& line : lines) {
    if (line.rfind("query\t", 0) != 0) continue;
    // The first pair of tabs is the one before the name. A tab inside a name is shown as an escape
    // and cannot be mistaken for it.
    const std::string shown = line.substr(line.find("\t\t") + 2);
    read.push_back(rtstest::ReadShownName(platform::Utf8ToUtf16(shown)));
    // Stops the test before the index below could run past the list, should a name have produced
    // an extra row.
    ASSERT_LE(read.size(), names.size());
    // Relies on the rows coming in the order in which the records were put into the table.
    EXPECT_EQ(shown, names[read.size() - 1].second);
  }
  ASSERT_EQ(read.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(read[i], names[i].first) << names[i].second;
}

TEST_F(Dump, MissingDumpFolderWritesNothing) {
  ctx.strDumpFolder = (folder / "missing").u16string();
  // The dump does not create its folder. It returns 0, logs at level 5 and leaves the parent
  // folder empty.
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(HasText(capture, u"CRTSCacheUtil::DumpHashEntryInfo Failed to create cache dump file"));
  EXPECT_EQ(capture.Entries().at(0).level, 5u);
  EXPECT_TRUE(Names().empty());
}

TEST_F(Dump, FolderTooLongForItsFileNamesFailsBeforeCreatingAnything) {
  // The report's name needs 19 more characters than the folder: 241 + 19 = 260 > 259.
  const size_t base = folder.Path().u16string().size() + 1;
  // base counts the folder and the separator after it, so a name of 241 - base characters makes
  // the whole path exactly 241 long. The bound keeps that difference well above zero.
  ASSERT_LT(base, 200u);
  const std::filesystem::path deep = folder / std::string(241 - base, 'd');
  std::filesystem::create_directories(deep);
  ASSERT_EQ(deep.u16string().size(), 241u);
  ctx.strDumpFolder = deep.u16string();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(deep));
  // A single entry shows that the dump gave up at once instead of failing again for each table.
  ASSERT_EQ(capture.Entries().size(), 1u);
  EXPECT_EQ(capture.Entries()[0].level, 5u);
  // One character shorter fits.
  const std::filesystem::path fits = folder / std::string(240 - base, 'e');
  std::filesystem::create_directories(fits);
  ctx.strDumpFolder = fits.u16string();
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(std::filesystem::exists(fits / "AllCacheRecord.txt"));
}

TEST_F(Dump, LeftoverWorkFileStopsTheDumpAtThatTable) {
  Put(1, MakeRecord(u"C:\\ONE", 1));
  // hash1 is the work file of table 1, which becomes CacheHash1 only when it is complete. An
  // existing one is not overwritten, so the copy of that table fails.
  WriteFileBytes(folder / "hash1", "left by an interrupted dump");
  EXPECT_EQ(Run(), 1) << "the copy of table 0 was made";
  const std::string report = Report();
  EXPECT_NE(report.find("*****************Cache Table 1****"), std::string::npos) << "its text is written";
  // The dump ends at the failed copy: the text of table 1 comes before its copy and is there, but
  // table 2 is not reached at all.
  EXPECT_EQ(report.find("*****************Cache Table 2****"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder / "CacheHash1"));
  EXPECT_FALSE(std::filesystem::exists(folder / "CacheHash2"));
  EXPECT_EQ(ReadFileBytes(folder / "hash1"), "left by an interrupted dump");
}

TEST_F(Dump, MissingTableWritesNothingForIt) {
  // With true the table itself goes, not just its records. An empty table would still get a
  // section and a file of 12 bytes.
  ASSERT_EQ(util.FreeCacheTableByIndex(ctx, 1, true), 1);
  EXPECT_EQ(Run(), 1);
  const std::string report = Report();
  EXPECT_EQ(report.find("Cache Table 1"), std::string::npos);
  // A table that does not exist is skipped and the dump goes on to the next, unlike a leftover
  // work file, which ends it.
  EXPECT_NE(report.find("Cache Table 2"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder / "CacheHash1"));
}

}  // namespace
}  // namespace persisttest
