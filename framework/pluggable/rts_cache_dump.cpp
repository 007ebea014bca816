// The diagnostic dump: a text report appended to AllCacheRecord.txt and one binary
// file of raw records per table.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log/log_record.h"
#include "common/log/wide_text_stream.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/folder_trust.h"
#include "platform/text.h"
#include "pluggable/crcindex/crc_table_mgr.h"
#include "pluggable/history/historical_ver_manager.h"
#include "pluggable/persist/snapshot_format.h"
#include "pluggable/store/record_chunk.h"
#include "pluggable/store/rts_cache_util.h"

namespace {

constexpr char16_t kLogSource[] = u"rtsCacheUtil";
constexpr char16_t kReportName[] = u"\\AllCacheRecord.txt";
constexpr char16_t kTableFileName[] = u"\\hash";
constexpr char16_t kTableCopyName[] = u"\\CacheHash";
// Paths hold at most this many characters (a 260-unit buffer with its terminator).
constexpr size_t kMaxDumpPath = kRtsMaxPath - 1;
// The report's name is the longest that follows the folder ("\CacheHash" and one digit are shorter).
constexpr size_t kLongestName = sizeof(kReportName) / sizeof(char16_t) - 1;
static_assert(sizeof(kTableCopyName) / sizeof(char16_t) < kLongestName, "a table file's name is shorter");

// Appends the text as UTF-8 with CR LF line ends, then empties it.
void FlushReport(platform::AppendFile& report, CWideTextStream& text) {
  const std::u16string& wide = text.Text();
  std::u16string lines;
  lines.reserve(wide.size() + wide.size() / 16);
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == u'\n' && (i == 0 || wide[i - 1] != u'\r')) lines.push_back(u'\r');
    lines.push_back(wide[i]);
  }
  const std::string bytes = platform::Utf16ToUtf8(lines);
  report.Append(bytes.data(), bytes.size());  // the report's writes are not examined
  text.Clear();
}

const char16_t* PatternTypeName(uint32_t type) {
  switch (type) {
    case 1:
      return u"ZDR";
    case 2:
      return u"QXSM";
    default:
      return u"Unknown";
  }
}

void WriteHeading(CWideTextStream& text, RTS_CacheContext& ctx, HistoricalVerManager& history) {
  text << u"          Threshold Mode: " << (ctx.bThresholdMode ? u"ON" : u"OFF") << u"\n";
  text << u"            Pattern Type: " << PatternTypeName(ctx.uiPatternType) << u"\n";
  text << u"  Historical Pattern Ver: ";
  const std::vector<uint32_t> versions = history.GetVersions();
  if (versions.empty()) text << u"{empty}";
  for (size_t i = 0; i < versions.size(); ++i) {
    if (i != 0) text << u", ";
    text << versions[i];
  }
  text << u"\n\n";
}

// REQUIRES: the table's lock held.
void WriteTableCounters(CWideTextStream& text, int index, const HashTable& table) {
  const platform::LocalTime now = platform::GetLocalTime();
  text << u"*****************Cache Table " << static_cast<uint32_t>(index) << u"****************************\n";
  text << u"time " << uint32_t{now.hour} << u":" << uint32_t{now.minute} << u":" << uint32_t{now.second} << u"\n";
  text << u"cache table bucket deep\t" << table.bucketLimit << u"\n";
  text << u"cache table bucket size\t" << table.bucketCount << u"\n";
  text << u"items\t" << table.items << u"\n";
  text << u"collision\t" << table.collision << u"\n";
  text << u"total query\t" << ht_total_query(&table) << u"\n";
  text << u"total insert\t" << table.totalInsert << u"\n";
  text << u"total hit\t" << ht_total_hit(&table) << u"\n";
  text << u"waste cost\t" << table.wasteCost << u"\n";
  text << u"empty bucket\t" << table.emptyBucket << u"\n";
}

// The name is written as people see names (platform/text.h): a line end or another
// control in it cannot make a row of its own, and a byte of a name that is not UTF-8
// shows as \xHH instead of U+FFFD.
void WriteRecordLine(CWideTextStream& text, const HashEntry& entry, const _record_info_& record) {
  size_t length = 0;
  while (length < kRtsMaxPath && record.szFileName[length] != 0) ++length;
  text << u"query\t" << entry.hits << u"\t" << u"Ravage_Count\t" << uint32_t{record.usRavageCount} << u"\t"
       << u"PathHash\t" << record.uiPathHash << u"\t" << u"ulFileAttribute\t" << record.ulFileAttribute << u"\t"
       << u"ulFileIndexHigh\t" << record.ulFileIndexHigh << u"\t" << u"ulFileIndexLow\t" << record.ulFileIndexLow
       << u"\t" << u"uiCountOfVirusScan\t" << record.uiCountOfVirusScan << u"\t" << u"uiLastScanPatternVer\t"
       << record.uiLastScanPatternVer << u"\t" << u"\t"
       << platform::ShownName(std::u16string_view(record.szFileName, length)) << u"\n";
}

enum class TableDump { kDone, kStop };

// One table's report section and binary files; *copied tells whether the copy was made.
// The table is the one in slot `index`, whose lock is held.
TableDump DumpTable(RTS_CacheContext& ctx, const std::u16string& folder, int index, const HashTable& table,
                    platform::AppendFile& report, CWideTextStream& text, int* copied)
    RTS_REQUIRES(ctx.Tables[index].Lock) {
  const uint32_t count = table.items;
  const uint64_t bytes = uint64_t{count} * sizeof(_record_info_) + 12;
  uint8_t* image = bytes <= 0xFFFFFFFFu ? static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1)) : nullptr;
  if (image == nullptr) {
    RTS_LOG(5, "CRTSCacheUtil::DumpHashEntryInfo Failed to allocate memory");
    *copied = 0;
    return TableDump::kStop;
  }
  rts::StoreU32(image, count);
  rts::StoreU32(image + 4, ctx.SerializeMagicNumber);
  WriteTableCounters(text, index, table);
  uint32_t stored = 0;
  {
    CLockGuard poolGuard(ctx.PoolLock);
    for (const HashEntry* entry = table.listHead; entry != nullptr && stored < count; entry = entry->listNext) {
      const _record_info_* record = RtsRecordOfEntry(const_cast<HashEntry*>(entry));
      WriteRecordLine(text, *entry, *record);
      std::memcpy(image + 8 + uint64_t{stored} * sizeof(_record_info_), record, sizeof(_record_info_));
      ++stored;
    }
  }
  text << u"\n";
  rts::StoreU32(image + 8 + uint64_t{stored} * sizeof(_record_info_), rts::kDumpEndMark);
  FlushReport(report, text);

  const std::u16string number = platform::Utf8ToUtf16(std::to_string(index));
  const std::u16string tableFile = folder + kTableFileName + number;
  platform::FileWriteOptions options;
  options.createNew = true;  // a file left by an interrupted dump stops the dump
  options.hiddenSystem = true;
  options.flushToDisk = false;
  platform::FileWriter file;
  if (!file.Open(tableFile, options).IsOk()) {
    std::free(image);
    return TableDump::kStop;
  }
  // A table file that did not write whole is still copied as far as it got.
  const platform::Status written = file.Write(image, static_cast<size_t>(bytes));
  std::free(image);
  if (written.IsOk()) file.Finish().IgnoreError();
  file.Close();
  *copied = platform::CopyFile(tableFile, folder + kTableCopyName + number).IsOk() ? 1 : 0;
  platform::DeleteFile(tableFile).IgnoreError();
  return TableDump::kDone;
}

}  // namespace

int CRTSCacheUtil::DumpHashEntryInfo(RTS_CacheContext& ctx, CCRCTableMgr& crcTable, HistoricalVerManager& history) {
  const std::u16string folder = ctx.strDumpFolder.Get();
  // No folder would put the files at the root of the file system.
  if (folder.empty()) {
    RTS_LOG(5, "CRTSCacheUtil::DumpHashEntryInfo Failed to create cache dump file: no dump folder");
    return 0;
  }
  // A cut path would name another file: refuse before anything is created.
  if (folder.size() + kLongestName > kMaxDumpPath) {
    RTS_LOG(
        5, "CRTSCacheUtil::DumpHashEntryInfo Dump folder path is too long. folder=", platform::ShownNativePath(folder));
    return 0;
  }
  // Every path the machine scanned goes into the report: not into a folder that others
  // can write or replace (a missing folder fails at the report, as before).
  const platform::FolderTrustVerdict trust = platform::CheckFolderTrust(folder);
  if (trust.trust != platform::FolderTrust::kTrusted && trust.trust != platform::FolderTrust::kMissing) {
    RTS_LOG(5, "CRTSCacheUtil::DumpHashEntryInfo Dump folder is not safe: ",
            platform::Utf8ToUtf16(platform::FolderTrustMessage(trust, "the dump folder", folder)));
    return 0;
  }
  platform::AppendFile report;
  if (!report.Open(folder + kReportName)) {
    RTS_LOG(5, "CRTSCacheUtil::DumpHashEntryInfo Failed to create cache dump file");
    return 0;
  }
  CWideTextStream text;
  WriteHeading(text, ctx, history);
  FlushReport(report, text);

  int copied = 0;
  bool complete = true;
  for (int index = 0; index < kRtsTableCount && complete; ++index) {
    CLockGuard tableGuard(ctx.Tables[index].Lock);
    const HashTable* table = ctx.Tables[index].Table();
    if (table == nullptr) continue;
    complete = DumpTable(ctx, folder, index, *table, report, text, &copied) == TableDump::kDone;
  }
  if (complete) {
    crcTable.DumpCRCTable(text);  // its outcome shows in the report itself
    FlushReport(report, text);
  }
  report.Close();
  return copied;
}
