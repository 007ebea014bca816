#include <gtest/gtest.h>

#include <ostream>
#include <streambuf>

#include "pluggable/persist/memory_stream.h"
#include "rtscache/rtscache.h"
#include "support/persist_fixture.h"
#include "support/store/locked_read.h"

namespace persisttest {
namespace {

using SnapshotWriter = StoreTest;

TEST_F(SnapshotWriter, EmptyStoreIsFortyOneBytes) {
  // The length is passed explicitly because the text contains zero bytes and would otherwise end
  // at the first one. Numbers are stored lowest byte first, and the fields add up to
  // 4+4+4+1+4+4+4+8+8 = 41. Each section starts with its index and its record count.
  const std::string expected(
      "\x01\x45\x45\x00"  // signature
      "\x03\x00\x00\x00"  // format version
      "\x32\x00\x00\x00"  // bucket depth 50
      "\x00"              // threshold mode
      "\x00\x00\x00\x00"  // pattern type
      "\x00\x00\x00\x00"  // no versions
      "\x02\x00\x00\x00"  // two sections
      "\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x01\x00\x00\x00\x00\x00\x00\x00",
      41);
  EXPECT_EQ(Save(), expected);
}

TEST_F(SnapshotWriter, HeaderCarriesSettingsAndHistoryOldestFirst) {
  // The depth is changed in the context alone, not in the tables already built, and the header
  // takes the context's value.
  ctx.uiBucketDepth = 7;
  ctx.bThresholdMode = true;
  ctx.uiPatternType = 2;
  // The last version has four different bytes, so a wrong byte order would show.
  for (uint32_t v : {100u, 101u, 0x01020304u}) history.AddVer(v);
  Image expected;
  expected.Header(7, 1, 2).History({100, 101, 0x01020304}).U32(2).Section(0, {}).Section(1, {});
  EXPECT_EQ(Save(), expected.Bytes());
}

TEST_F(SnapshotWriter, RecordsInInsertionOrderByteForByte) {
  const auto a = MakeRecord(u"C:\\A.TXT", 1);
  const auto b = MakeRecord(u"C:\\B.TXT", 2);
  const auto c = MakeRecord(u"D:\\SECOND\\C.EXE", 3);
  Put(0, a);
  Put(0, b);
  Put(1, c);
  // A hit moves a to the front of its bucket; the insertion order stays.
  ASSERT_NE(ht_find(rtstest::LockedTable(ctx.Tables[0]), RtsKeyBytes(a.uiFileNameLength), a.szFileName, a.uiPathHash),
            nullptr);
  EXPECT_EQ(Save(), Image::Standard({a, b}, {c}).Bytes());
}

// The save copies a table compactly under its lock and expands it again: every byte of
// each record comes back, whatever its key buffer holds.
TEST_F(SnapshotWriter, EveryKeyBufferIsWrittenAsStored) {
  std::vector<_record_info_> records;
  records.push_back(MakeRecord(u"C:\\PLAIN.TXT", 1));
  records.push_back(MakeRecord(u"C:\\CAF\u00C9\\\u00FF.TXT", 2));           // Latin-1 above ASCII
  records.push_back(MakeRecord(u"C:\\\u0100.TXT", 7));                      // just past Latin-1
  records.push_back(MakeRecord(u"C:\\\u0100\u4E2D\U0001F600.TXT", 3));      // beyond Latin-1
  records.push_back(MakeRecord(std::u16string(kRtsMaxPath - 1, u'L'), 4));  // the longest key
  auto stale = MakeRecord(u"C:\\SHORT", 5);  // what a longer key left behind its terminator
  // The name has 8 units and its terminator is at index 8, so index 20 and the last unit both lie
  // in the part that a copy by length would lose.
  stale.szFileName[20] = u'X';
  stale.szFileName[kRtsMaxPath - 1] = 0x1234;
  records.push_back(stale);
  auto lastUnit = MakeRecord(u"C:\\EDGE", 6);
  // Only the very last unit is set, so a search for leftovers that stops one unit early would miss
  // it.
  lastUnit.szFileName[kRtsMaxPath - 1] = 1;
  records.push_back(lastUnit);
  for (const auto& record : records) Put(0, record);
  EXPECT_EQ(Save(), Image::Standard(records, {}).Bytes());
}

TEST_F(SnapshotWriter, OneRecordAddsExactlyOneRecordSize) {
  Put(0, MakeRecord(u"C:\\ONE", 9));
  const std::string image = Save();
  ASSERT_EQ(image.size(), 41u + 568u);
  // The record starts at 33: 25 bytes up to and including the table count, then 8 for the head of
  // section 0. The last 8 bytes of the image are the empty section 1.
  EXPECT_EQ(image.substr(33, 568), RecordBytes(MakeRecord(u"C:\\ONE", 9)));
}

TEST_F(SnapshotWriter, FileCopyTableIsNeverSaved) {
  Put(2, MakeRecord(u"A.TXT", 1));
  // The record sits in table 2, and the image keeps the size of an empty store.
  EXPECT_EQ(Save().size(), 41u);
}

TEST_F(SnapshotWriter, MissingTableWritesNoSectionButCountStaysTwo) {
  const auto a = MakeRecord(u"C:\\A", 1);
  Put(0, a);
  ASSERT_EQ(util.FreeCacheTableByIndex(ctx, 1, true), 1);
  Image expected;
  // The count says 2 though one section follows. A reader notices the gap when it looks for index
  // 1.
  expected.Header().History({}).U32(2).Section(0, {a});
  EXPECT_EQ(Save(), expected.Bytes());
}

TEST_F(SnapshotWriter, StatisticsBlockAfterEachSection) {
  Put(0, MakeRecord(u"C:\\A", 1));
  tarnref::SetLogLevels("Plugin Realtime Cache=2");
  tarnref::LogCapture capture;
  Save();
  // Cleared before the checks, because a failing ASSERT leaves the test at once and the levels
  // would stay on.
  tarnref::ClearLogLevels();
  const auto texts = capture.Texts();
  // Ten lines for each of the two saved tables. With one record in 0x2000 buckets, 0x1fff are
  // empty; a zero is printed without the 0x.
  ASSERT_EQ(texts.size(), 20u);
  const std::vector<std::u16string> first(texts.begin(), texts.begin() + 10);
  const std::vector<std::u16string> expected = {
      u"*****************Cache Table 0****************************",
      u"cache table bucket deep= 0x32",
      u"cache table bucket size= 0x2000",
      u"items                  = 0x1",
      u"collision              = 0",
      u"total query            = 0",
      u"total insert           = 0x1",
      u"total hit              = 0",
      u"waste cost             = 0",
      u"empty bucket           = 0x1fff",
  };
  EXPECT_EQ(first, expected);
  EXPECT_EQ(texts[10], u"*****************Cache Table 0x1****************************");
  EXPECT_EQ(texts[13], u"items                  = 0");
}

TEST_F(SnapshotWriter, ElapsedTimeAndSizeAtLevelOne) {
  tarnref::SetLogLevels("Plugin Realtime Cache=1");
  tarnref::LogCapture capture;
  Save();
  tarnref::ClearLogLevels();
  const auto texts = capture.Texts();
  ASSERT_FALSE(texts.empty());
  // Searching backwards from position 0 matches only at the start of the line; the elapsed time
  // after it varies and is not compared.
  EXPECT_EQ(texts.back().rfind(u"StreamSerialize elapsedTime(ms)=", 0), 0u);
  EXPECT_NE(texts.back().find(u" data size=0x29"), std::u16string::npos) << "41 bytes";
}

TEST_F(SnapshotWriter, AnOverfullStreamFailsAsAWholeButTheWriterStillAnswersSuccess) {
  Put(0, MakeRecord(u"C:\\A", 1));
  // The image needs 41 + 568 = 609 bytes.
  CMemoryOutBuf buffer(100);  // less than the image
  std::ostream out(&buffer);
  // The return value says nothing about a short write, so a caller has to look at the state of the
  // stream as well.
  EXPECT_EQ(util.StreamSerialize(ctx, out, history), RTS_OK);
  EXPECT_FALSE(out.good());
  EXPECT_LE(buffer.Size(), 100u);
}

}  // namespace
}  // namespace persisttest
