// The host's parts that need no plug-in: its settings file, its command line, the
// stand-in engine's digests, the dump report reader and the scan cost fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_test_support.h"
#include "rtscache_host/content_hash.h"
#include "rtscache_host/host_outcome.h"
#include "rtscache_host/host_settings.h"
#include "rtscache_host/host_summary.h"
#include "rtscache_host/report_text.h"
#include "rtscache_host/scan_cost.h"
#include "rtscache_host/scan_engine.h"
#include "rtscache_host/table_stats.h"

namespace hosttest {
namespace {

// Checks the host's parsers, formatters and small calculations by giving each one literal input
// and comparing results that were worked out by hand. The parsers share one shape: they return
// true and fill an output object, or return false, and the settings and command line parsers also
// leave a readable message in an error string. Many expectations quote the wording that users see,
// so a change to a message in the host has to be made here too. The tests share no state and can
// run in any order; the scan engine test is the one that writes files, in a scratch folder of its
// own.
TEST(HostSettings, ReadableNamesSetTheirFieldsAndTheRestKeepsTheDefaults) {
  rtshost::HostSettings settings;
  std::string error;
  // One text mixes the forms a line may take: a comment line, a blank line, indentation, a comment
  // after a value, a CRLF line end, no blanks around the equals sign, and a capitalised "Yes" for
  // a switch.
  ASSERT_TRUE(
      rtshost::ParseSettings("# comment\n\n  bucket_depth = 40   # fewer\r\nfile_copy_cache=off\n"
                             "scan_thresholds = 1, 0; -1, 3\nthreshold_mode = Yes\n",
                             "s.ini", &settings, &error))
      << error;
  EXPECT_EQ(settings.bucketDepth, 40u);
  EXPECT_FALSE(settings.fileCopyCache);
  // Only the blanks around a value are trimmed. Those inside it stay, and so does the semicolon,
  // which separates pairs here and does not begin a comment.
  EXPECT_EQ(settings.scanThresholds, "1, 0; -1, 3");
  EXPECT_TRUE(settings.thresholdMode);
  const rtshost::HostSettings defaults;
  // The text names neither this setting nor serialize, so both must still hold what a new
  // HostSettings starts with.
  EXPECT_EQ(settings.writeExceptionTimeCount, defaults.writeExceptionTimeCount);
  EXPECT_TRUE(settings.serialize);
}

TEST(HostSettings, AByteOrderMarkIsNoPartOfTheFirstLine) {
  rtshost::HostSettings settings;
  std::string error;
  // The literal is split after the mark because a hex escape takes in every hex digit that follows
  // it. Joined together, the b of bucket_depth would be read as part of \xBF.
  ASSERT_TRUE(
      rtshost::ParseSettings("\xEF\xBB\xBF"
                             "bucket_depth = 60\n",
                             "s.ini", &settings, &error))
      << error;
  EXPECT_EQ(settings.bucketDepth, 60u);
}

TEST(HostSettings, TheDefaultFileReadsBackAsTheDefaults) {
  rtshost::HostSettings settings;
  // Without this change the object would already equal the defaults, and a parse that wrote
  // nothing would pass the test.
  settings.bucketDepth = 7;
  std::string error;
  ASSERT_TRUE(rtshost::ParseSettings(rtshost::DefaultSettingsText(), "d.ini", &settings, &error)) << error;
  const rtshost::HostSettings defaults;
  EXPECT_EQ(settings.bucketDepth, defaults.bucketDepth);
  EXPECT_EQ(settings.scanThresholds, defaults.scanThresholds);
  EXPECT_EQ(settings.fileCopyCache, defaults.fileCopyCache);
  EXPECT_EQ(settings.thresholdMode, defaults.thresholdMode);
  EXPECT_EQ(settings.writeExceptionTimeReset, defaults.writeExceptionTimeReset);
}

// 0 is no limit, as the plug-in takes it; the hosts say what that costs.
TEST(HostSettings, ABucketDepthOfZeroIsTakenWithWhatItCosts) {
  rtshost::HostSettings settings;
  std::string error;
  ASSERT_TRUE(rtshost::ParseSettings("bucket_depth = 0\n", "s.ini", &settings, &error)) << error;
  EXPECT_EQ(settings.bucketDepth, 0u);
  // Parsing accepts the 0 without complaint. The warning is a separate call on the parsed
  // settings, so a host has to ask for it.
  const std::string warning = rtshost::BucketDepthWarning(settings);
  EXPECT_NE(warning.find("bucket_depth = 0: buckets have no limit, so no record is evicted and the cache's memory "
                         "grows with the tree, 640 bytes for each file recorded"),
            std::string::npos)
      << warning;
  // An ordinary depth gives an empty string, so a caller can tell from emptiness whether there is
  // anything to print.
  settings.bucketDepth = 50;
  EXPECT_EQ(rtshost::BucketDepthWarning(settings), "");
}

// One refused settings text and the message it must produce.
struct BadSettings {
  const char* text;
  // Only the beginning of the message: the test accepts whatever follows, which lets several cases
  // stop before the echoed value.
  const char* error;
};

TEST(HostSettings, EveryKindOfBadLineIsNamedWithItsLineNumber) {
  // The number cases sit at the edges. 1025 is one above the greatest depth, and 4294967296 is
  // 2^32, which would become 0 in 32 bits and so silently turn into "no limit". The 1024 in the
  // first depth message is worked out as 1024 records times 8192 buckets = 8388608 files, at 640
  // bytes each 5 GiB.
  const BadSettings cases[] = {
      {"serialize = on\nbucket depth 5\n", "s.ini:2: expected 'name = value', found 'bucket depth 5'"},
      {"\n\ncolour = blue\n", "s.ini:3: unknown setting 'colour'"},
      {"serialize = sometimes\n", "s.ini:1: serialize expects on or off, not 'sometimes'"},
      // The bucket depth's message says the range the plug-in takes, whatever the value.
      {"bucket_depth = -5\n",
       "s.ini:1: bucket_depth expects 0 (no limit) or 1 to 1024 records per bucket, not '-5' (1024 holds 8388608 "
       "files in about 5 GiB)"},
      {"bucket_depth = lots\n",
       "s.ini:1: bucket_depth expects 0 (no limit) or 1 to 1024 records per bucket, not 'lots'"},
      {"bucket_depth = 4294967296\n", "s.ini:1: bucket_depth expects 0 (no limit) or 1 to 1024"},
      {"bucket_depth =\n", "s.ini:1: bucket_depth expects 0 (no limit) or 1 to 1024"},
      {"write_exception_threshold = -3\n",
       "s.ini:1: write_exception_threshold expects an unsigned number from 0 to 4294967295, not '-3'"},
      {"serialize = on\n# x\nserialize = off\n", "s.ini:3: 'serialize' is set twice"},
      // What the plug-in would replace by its default is refused here.
      {"bucket_depth = 1025\n", "s.ini:1: bucket_depth expects 0 (no limit) or 1 to 1024"},
      {"bucket_depth = 4294967295\n", "s.ini:1: bucket_depth expects 0 (no limit) or 1 to 1024"},
      // Bytes of the file are echoed visibly: a control or a byte that is not UTF-8 does
      // not reach the terminal.
      {"serialize = \x1b[2J\xff\n", "s.ini:1: serialize expects on or off, not '\\x1b[2J\\xff'"},
      {"colo\x7fur = blue\n", "s.ini:1: unknown setting 'colo\\x7fur'"},
      {"\x1b]0;title\x07\n", "s.ini:1: expected 'name = value', found '\\x1b]0;title\\x07'"},
      {"scan_thresholds = banana\n", "s.ini:1: scan_thresholds expects pairs"},
      {"scan_thresholds = 5, 0; 3, 1\n", "s.ini:1: scan_thresholds expects pairs"},
  };
  for (const BadSettings& bad : cases) {
    rtshost::HostSettings settings;
    // A marker value, so that the check at the end of the loop can see whether a refused file
    // changed the caller's settings.
    settings.bucketDepth = 9;
    std::string error;
    EXPECT_FALSE(rtshost::ParseSettings(bad.text, "s.ini", &settings, &error)) << bad.text;
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(error.rfind(bad.error, 0), 0u) << error;
    EXPECT_EQ(settings.bucketDepth, 9u) << "nothing applied from a bad file";
  }
}

// No pass count is given here. The actions stand between passes, so their presence alone raises
// the count to 2, one pass before them and one after.
TEST(HostOptions, ActionsBetweenPassesMakeTwoPassesAndKeepTheirOrder) {
  rtshost::HostOptions options;
  std::string error;
  // Options and folders are interleaved on purpose: the folders must be collected in their own
  // list without disturbing the order of the actions. A value may follow an equals sign, as for
  // --crc-diff, or be the next argument, as for -t.
  ASSERT_TRUE(
      rtshost::ParseHostOptions({"--purge", "/a", "--crc-diff=/x/f", "--dump", "-t", "3", "/b"}, &options, &error))
      << error;
  EXPECT_EQ(options.passes, 2u);
  EXPECT_EQ(options.threads, 3u);
  ASSERT_EQ(options.between.size(), 3u);
  EXPECT_EQ(options.between[0].action, rtshost::HostAction::kPurge);
  EXPECT_EQ(options.between[1].action, rtshost::HostAction::kCrcDifference);
  EXPECT_EQ(options.between[1].file, u"/x/f");
  EXPECT_EQ(options.between[2].action, rtshost::HostAction::kDump);
  EXPECT_EQ(options.roots, (std::vector<std::u16string>{u"/a", u"/b"}));
}

TEST(HostOptions, CountsAreDecimalAndTheLastOfARepeatedOptionCounts) {
  rtshost::HostOptions options;
  std::string error;
  // Both spellings of the pass count set the same field, so the later -p 4 replaces --passes=3.
  // After "--" nothing is read as an option, which is how a folder whose name begins with a dash
  // can be given.
  ASSERT_TRUE(rtshost::ParseHostOptions({"-t", "010", "--passes=3", "-p", "4", "--", "-folder"}, &options, &error))
      << error;
  EXPECT_EQ(options.threads, 10u) << "not octal";
  EXPECT_EQ(options.passes, 4u);
  EXPECT_EQ(options.roots, (std::vector<std::u16string>{u"-folder"}));
  ASSERT_FALSE(rtshost::ParseHostOptions({"--threads", "none"}, &options, &error));
  EXPECT_EQ(error, "--threads expects a number of threads from 1 to 1024, not 'none'");
  // An argument is echoed visibly: its controls do not reach the terminal.
  ASSERT_FALSE(rtshost::ParseHostOptions({"--threads", "4\n\x1b[2J\xff"}, &options, &error));
  // The line feed, the escape character and the byte 0xff each come out as a backslash, an x and
  // two hex digits, so the message stays on one line.
  EXPECT_EQ(error, "--threads expects a number of threads from 1 to 1024, not '4\\x0a\\x1b[2J\\xff'");
}

TEST(HostOptions, BadCommandLinesAreRefusedWithAReason) {
  // The long number is above 2^64 and must be refused, not wrapped into the range. A purge with
  // one pass is refused because there is no gap between passes to run it in. One unknown name
  // spoils a whole list of log levels, even when the entry before it is good.
  const std::vector<std::vector<std::string>> cases = {
      {"--threads", "0"},
      {"--threads"},
      {"--threads", "0x10"},  // decimal only
      {"--threads", "-1"},
      {"--threads", "99999999999999999999"},
      {"--passes", "x"},
      {"--purge", "--passes", "1"},
      {"--bogus"},
      {"--dump=1"},
      {"--work", ""},
      // Log levels that would switch logging off without a word.
      {"--log-level", "7"},
      {"--log-level", "banana"},
      {"--log-level", "Plugin Realtime Cache=9"},
      {"--log-level", "Plugin Realtime Cache=3;Nobody=1"},
      {"--log-level", ""},
      {"--stats=yes"},
  };
  for (const auto& args : cases) {
    rtshost::HostOptions options;
    std::string error;
    EXPECT_FALSE(rtshost::ParseHostOptions(args, &options, &error)) << args[0] << " " << args.back();
    EXPECT_FALSE(error.empty());
  }
  // Counterpart of the refused levels above: a single number, or name=level entries separated by
  // semicolons. The text is kept exactly as given.
  for (const std::string levels : {"0", "3", "Plugin Realtime Cache=3;Util COMMON=1"}) {
    rtshost::HostOptions options;
    std::string error;
    EXPECT_TRUE(rtshost::ParseHostOptions({"--log-level", levels}, &options, &error)) << error;
    EXPECT_EQ(options.logLevels, levels);
  }
}

// A tree the cache cannot hold is said with the depth that would hold it.
TEST(HostSummary, ACacheTooSmallForTheTreeIsSaidWithTheDepthThatFits) {
  // The capacity is the depth times 8192 buckets, so depth 50 holds 409600 files. The suggested
  // depths leave room for twice the files: 409601 * 2 / 8192 is just over 100 and gives 101, and
  // 1000000 gives 244.1, so 245. The result is held between 25, as for 1000 files, and 256, as for
  // ten million.
  const struct {
    uint64_t files;
    uint32_t depth;
    bool warned;
    uint32_t suggested;
  } cases[] = {
      {409600, 50, false, 100},  // exactly full: fits, though with no room
      {409601, 50, true, 101},   {1000000, 50, true, 245},
      {10000000, 50, true, 256},  // deeper than 256 loses the hash filter
      {1000, 1, false, 25},
  };
  for (const auto& c : cases) {
    const std::string warning = rtshost::CapacityWarning(c.files, c.depth);
    EXPECT_EQ(!warning.empty(), c.warned) << c.files;
    // The suggestion is checked for trees that fit as well; the warning has to quote it only when
    // there is a warning.
    EXPECT_EQ(rtshost::DepthFor(c.files), c.suggested) << c.files;
    if (c.warned) {
      EXPECT_NE(warning.find("bucket_depth = " + std::to_string(c.suggested)), std::string::npos) << warning;
    }
  }
}

// The --json summary and the history are made of the text summary's figures: each
// figure is the one its line shows, no two lines claim a key, and no key of the JSON
// that scripts read went missing.
TEST(HostSummary, TheTextAndTheJsonCarryTheSameFigures) {
  rtshost::RunReport report;
  report.passes.resize(2);
  report.passes[0].filesAsked = 5013;
  // A reference into the report, so everything set through it below is what the summary functions
  // see. The totals are filled in by hand and are not the sum of the passes.
  rtshost::PassStats& total = report.total;
  // Starting at 1001 and rising by 17, the sixteen counters get different values up to 1256. A
  // line that showed a neighbour's counter would therefore be caught, which equal or zero values
  // would hide.
  uint64_t next = 1001;
  for (uint64_t* counter :
       {&total.filesSeen, &total.scansRun, &total.staleRecords, &total.newFiles, &total.changedFiles,
        &total.changedInScan, &total.tooRecent, &total.pathsTooLong, &total.unreadableFiles, &total.unreadableFolders,
        &total.limitsReached, &total.limitsRecalled, &total.scanErrors, &total.otherEntries, &total.callFailures,
        &total.crcReported}) {
    *counter = next;
    next += 17;
  }
  total.filesAsked = 10000;
  // 9999 of 10000 is 99.99 %, which rounding to one decimal would show as 100.0 % although one
  // file was not spared. The text must say 99.9 %, while the JSON keeps 0.9999.
  total.scansSpared = 9999;  // a hit rate that rounds down
  total.filesFound = 2;
  total.found = {{"/srv/eicar.com", "Eicar-Test-Signature.UNOFFICIAL"}, {"/srv/b", "Other.Name"}};
  total.bytesScanned = 3u << 20;
  total.bytesSpared = 7u << 20;
  total.scanSeconds = 12.25;
  total.wallSeconds = 3.5;
  report.cost = {1e-3, 2e-9};
  report.costSource = "measured in this run";
  report.bucketDepth = 50;
  report.cacheStart.existed = true;
  report.cacheFile = "/w/install/backup/30004/Cache.dat";
  report.cacheFileBefore = 4321;
  report.cacheFileAfter = 5678;
  report.saveExpected = true;
  report.saved = true;
  report.engine = "libclamav 1.4.6, 2 signatures";
  report.tablesKnown = true;
  // The values go by position, so reordering the members of the table entry could change what they
  // mean here without an error.
  report.tables = {{0, 50, 8192, 1200, 3, 4400, 1300, 3100, 0, 7000}};

  // Parsing throws on malformed JSON, which fails the test, so the output is also checked to be
  // valid.
  const nlohmann::json json = nlohmann::json::parse(rtshost::SummaryJson(report, rtshost::kExitFound));
  std::ostringstream text;
  rtshost::PrintSummary(text, report);
  // Counts figures line by line, a key claimed by two lines twice. The JSON object holds such a
  // key once, so the size check after the loop would no longer add up.
  size_t figures = 0;
  for (const rtshost::SummaryLine& line : rtshost::SummaryLines(report)) {
    SCOPED_TRACE(line.label);
    EXPECT_NE(text.str().find("  " + line.label + " "), std::string::npos) << text.str();
    for (const auto& [key, value] : line.figures.items()) {
      ++figures;
      EXPECT_EQ(json.at(key), value) << key;
      // Only unsigned whole numbers are looked for in the line's text. Fractions, strings and
      // lists are formatted differently there and are compared with the JSON alone.
      if (!value.is_number_unsigned()) continue;
      // Sizes in bytes are shown in MiB.
      const std::string shown =
          key.rfind("bytes_", 0) == 0 ? rtshost::MiB(value.get<uint64_t>()) : std::to_string(value.get<uint64_t>());
      EXPECT_NE(line.text.find(shown), std::string::npos) << key << ": " << line.text;
    }
  }
  // This sum also fails when the JSON gains a key that no summary line carries, so a new key needs
  // either a line or a change to the 3.
  EXPECT_EQ(json.size(), figures + 3) << "time, host_version and exit_code besides the lines' figures: " << json;
  for (const char* key : {"time",
                          "host_version",
                          "passes",
                          "files_seen",
                          "files_asked",
                          "scans_run",
                          "scans_spared",
                          "hit_rate",
                          "scan_seconds",
                          "wall_seconds",
                          "spared_seconds_estimate",
                          "bytes_scanned",
                          "bytes_spared",
                          "changed_files",
                          "new_files",
                          "changed_during_scan",
                          "too_recent",
                          "unreadable_files",
                          "unreadable_folders",
                          "files_found",
                          "found",
                          "limits_reached",
                          "limits_recalled",
                          "scan_errors",
                          "engine",
                          "not_cacheable",
                          "cache_capacity",
                          "cache_file",
                          "cache_file_at_start",
                          "cache_file_bytes",
                          "save_ok",
                          "exit_code"}) {
    // The list is written out because the checks above compare the lines and the JSON with each
    // other: a key dropped from both would still agree.
    EXPECT_TRUE(json.contains(key)) << key;
  }
  EXPECT_EQ(json["hit_rate"], 0.9999);
  EXPECT_NE(text.str().find("99.9 % of 10000 files asked"), std::string::npos) << text.str();
  EXPECT_EQ(json["found"][1]["name"], "Other.Name");
  EXPECT_EQ(json["cache_file_at_start"], "loaded");
  EXPECT_EQ(json["exit_code"], rtshost::kExitFound);
}

// The digest of one single Update is the reference. The same bytes are then fed in pieces of
// several sizes, which must give the same result however the hash buffers what is left over
// between calls.
TEST(ContentHash, TheDigestDoesNotDependOnHowTheBytesArrive) {
  std::string bytes(1000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 13);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  rtshost::ContentHash whole;
  whole.Update(data, bytes.size());
  uint8_t expected[rtshost::kDigestBytes];
  whole.Final(expected);
  // The sizes lie just below, at and just above 16, with single bytes and a nearly whole buffer at
  // the ends. Most do not divide 1000, so the last piece is short: 999 leaves one byte, and
  // std::min keeps that call inside the buffer.
  for (size_t piece : {1u, 3u, 15u, 16u, 17u, 999u}) {
    rtshost::ContentHash pieces;
    for (size_t at = 0; at < bytes.size(); at += piece) pieces.Update(data + at, std::min(piece, bytes.size() - at));
    uint8_t digest[rtshost::kDigestBytes];
    pieces.Final(digest);
    EXPECT_EQ(std::memcmp(digest, expected, sizeof(digest)), 0) << piece;
  }
  // One byte more, or one byte changed, is another digest.
  for (size_t size : {bytes.size() - 1, bytes.size()}) {
    std::string other = bytes.substr(0, size);
    // The first round takes 999 bytes and so differs by length alone. The second has the full
    // length, and without this flipped bit it would be the same content with the same digest.
    if (size == bytes.size()) other[500] ^= 1;
    rtshost::ContentHash hash;
    hash.Update(reinterpret_cast<const uint8_t*>(other.data()), other.size());
    uint8_t digest[rtshost::kDigestBytes];
    hash.Final(digest);
    EXPECT_NE(std::memcmp(digest, expected, sizeof(digest)), 0) << size;
  }
}

// The first entry covers the whole content. Files larger than one segment get further entries, one
// per segment, up to a fixed maximum.
TEST(ScanEngine, OneCrcEntryForTheContentAndOnePerSegmentOfLargeFiles) {
  Scratch scratch;
  const uint64_t segment = rtshost::kCrcSegmentBytes;
  // A file of exactly one segment has one entry, as that segment is the whole content. One byte
  // more makes two segments, the second of a single byte, so 1 + 2 = 3 entries. Twelve segments
  // would need 13 but give 10: the whole content and nine segments.
  const struct {
    uint64_t size;
    uint32_t entries;
  } cases[] = {{0, 1}, {1, 1}, {segment, 1}, {segment + 1, 3}, {3 * segment, 4}, {12 * segment, 10}};
  rtshost::ScanEngine engine;
  // The engine is captured by reference, so one engine scans every file in turn and nothing of an
  // earlier file may show in a later result.
  const auto scan = [&engine](const std::filesystem::path& path) {
    platform::ScanFile file;
    if (!file.Open(path.u16string())) return rtshost::ScanResult();
    return engine.Scan(file);
  };
  for (const auto& c : cases) {
    const std::filesystem::path file = scratch.Path() / ("f" + std::to_string(c.size));
    // Filling the file with one repeated character makes its full segments identical, which the
    // comparison of entries after the loop relies on.
    WriteFile(file, std::string(static_cast<size_t>(c.size), 'x'));
    const rtshost::ScanResult result = scan(file);
    ASSERT_TRUE(result.readable);
    EXPECT_EQ(result.bytes, c.size);
    EXPECT_EQ(result.entryCount, c.entries) << c.size;
  }
  // Equal segments of one file have equal entries; the whole content's differs.
  const rtshost::ScanResult three = scan(scratch.Path() / ("f" + std::to_string(3 * segment)));
  EXPECT_EQ(std::memcmp(three.entries[1], three.entries[2], RTS_CRC_KEY_BYTES), 0);
  EXPECT_NE(std::memcmp(three.entries[0], three.entries[1], RTS_CRC_KEY_BYTES), 0);
  // A read error of the opened file is reported, not taken for an empty file.
  platform::ScanFile unopened;
  const rtshost::ScanResult failed = engine.Scan(unopened);
  EXPECT_FALSE(failed.readable);
  EXPECT_FALSE(failed.failure.IsOk());
  // The failure must carry the system's error number, so that a message can say why the read
  // failed.
  EXPECT_NE(failed.failure.SystemError(), 0u);
}

// The dump file is appended to, so it can hold several reports. The two here differ in their item
// counts, which shows which one was taken.
TEST(TableStats, TheLastReportOfTheDumpFileCounts) {
  const std::string table =
      "cache table bucket deep\t50\r\ncache table bucket size\t8192\r\nitems\t%I\r\ncollision\t1\r\ntotal query\t9\r\n"
      "total insert\t4\r\ntotal hit\t5\r\nwaste cost\t0\r\nempty bucket\t8190\r\n";
  // Builds a whole report: a preamble, three tables and a closing section of another kind. Table t
  // holds items + t items, so report(20) has 20, 21 and 22. The query row after the counters and
  // the closing section must not be taken for tables or counters.
  const auto report = [&](int items) {
    std::string text =
        "          Threshold Mode: OFF\r\n            Pattern Type: ZDR\r\n  Historical Pattern Ver: {empty}\r\n\r\n";
    for (int t = 0; t < 3; ++t) {
      std::string body = table;
      body.replace(body.find("%I"), 2, std::to_string(items + t));
      text += "*****************Cache Table " + std::to_string(t) + "****************************\r\ntime 1:2:3\r\n" +
              body + "query\t1\tRavage_Count\t0\tPathHash\t7\t\t/A\r\n\r\n";
    }
    return text + "*****************QXSM Cache Table Info****************************\r\n12\t34\r\n";
  };
  std::vector<rtshost::TableStats> tables;
  ASSERT_TRUE(rtshost::ParseDumpReport(report(1) + report(20), &tables));
  // Three tables, not six: those of the earlier report are dropped and not added to.
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].items, 20u);
  EXPECT_EQ(tables[2].index, 2u);
  EXPECT_EQ(tables[2].items, 22u);
  EXPECT_EQ(tables[1].hits, 5u);
  EXPECT_EQ(tables[1].collisions, 1u);
  EXPECT_EQ(tables[0].bucketCount, 8192u);
  // A report cut inside a table's counters is not taken.
  const std::string cut = report(1);
  // The cut falls in the first table, before its hit counter, so no complete table is left to fall
  // back on.
  EXPECT_FALSE(rtshost::ParseDumpReport(cut.substr(0, cut.find("total hit")), &tables));
  EXPECT_FALSE(rtshost::ParseDumpReport("no report", &tables));
}

// The samples lie exactly on a straight line, so the fit must give back the two costs they were
// made from: 1000 bytes take 0.00102 s and 100000 bytes take 0.003 s.
TEST(ScanCost, FitsTheCostPerFileAndPerByteAndSurvivesItsTextForm) {
  rtshost::ScanCostSamples samples;
  for (uint64_t bytes : {1000u, 5000u, 20000u, 100000u}) samples.Add(bytes, 0.001 + 2e-8 * static_cast<double>(bytes));
  const rtshost::ScanCostModel model = samples.Fit();
  EXPECT_NEAR(model.secondsPerFile, 0.001, 1e-9);
  // The tolerance is far tighter than for the cost per file because the value itself is so small;
  // 1e-9 would allow an error of 5 % here.
  EXPECT_NEAR(model.secondsPerByte, 2e-8, 1e-14);
  rtshost::ScanCostSamples read;
  // The text form has to carry enough for the same fit and the same sample count, not just the
  // finished model.
  ASSERT_TRUE(read.Parse(samples.Serialize()));
  EXPECT_EQ(read.Count(), 4u);
  EXPECT_NEAR(read.Fit().secondsPerByte, 2e-8, 1e-14);
  EXPECT_FALSE(read.Parse("something else 1 2 3 4 5"));
  // One size only: a cost per file.
  rtshost::ScanCostSamples same;
  same.Add(10, 0.5);
  same.Add(10, 1.5);
  // With a single size no slope can be worked out, so the whole time counts as cost per file, as
  // the mean: (0.5 + 1.5) / 2 = 1.0. The cost per byte is then 0 and not the result of a division
  // by zero.
  EXPECT_DOUBLE_EQ(same.Fit().secondsPerFile, 1.0);
  EXPECT_DOUBLE_EQ(same.Fit().secondsPerByte, 0.0);
}

}  // namespace
}  // namespace hosttest
