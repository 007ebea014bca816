// The on-access host's parts that need no kernel events: the write tracker, the test
// signature of the scan engine and the command line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/host_test_support.h"
#include "platform/text.h"
#include "rtscache_host/scan_engine.h"
#include "rtscache_onaccess/onaccess_options.h"
#include "rtscache_onaccess/onaccess_report.h"
#include "rtscache_onaccess/onaccess_state.h"
#include "rtscache_onaccess/worker_health.h"
#include "rtscache_onaccess/write_tracker.h"

namespace {

// The on-access host's messages show names visibly, as the command-line host's do.
TEST(OnAccessStatus, AWorkingFolderNameIsShownVisibly) {
  // The working folder is only named, never created, so PrintStatus finds no state file in it and
  // answers kExitNoState with the message compared below.
  hosttest::Scratch scratch;
  // The name holds a newline, an escape sequence and the byte 0xff. Printed raw, the newline would
  // start a line that reads like the host's own "running" message; in the expected text it is
  // \x0a, within the one line.
  const std::string work = scratch.Path().string() + "/w\nrtscache-onaccess: running\x1b[2J\xff";
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(rtsonaccess::PrintStatus(platform::BytesToUtf16Lossless(work), 0, out, err), rtsonaccess::kExitNoState);
  EXPECT_EQ(err.str(), "rtscache-onaccess: no host runs on this working folder: " + scratch.Path().string() +
                           "/w\\x0artscache-onaccess: running\\x1b[2J\\xff/onaccess-state.json does not exist (is "
                           "--work the running host's?)\n");
}

// Each look is judged against the one before it. From the second row to the third the reader moves
// from 2 to 3, but the scans stay at 0 with 2 opens queued: no progress. In the fifth row a scan
// ended and the queue is empty, yet the reader stands still at 4, which alone is enough to fail.
TEST(WorkerHealth, ProgressNeedsTheReaderRoundAndAScanDoneWhileOpensWait) {
  const struct {
    uint64_t readerRounds;
    uint64_t scansDone;
    uint64_t queued;
    bool progressing;
  } kLooks[] = {
      {1, 0, 5, true},   // the first look: nothing to compare with
      {2, 0, 0, true},   // idle: nothing waits
      {3, 0, 2, false},  // opens wait and no scan ended
      {4, 1, 2, true},   // a scan ended
      {4, 2, 0, false},  // the reader did not come round
      {5, 2, 0, true},
  };
  // One object takes all the looks, in the table's order. A new one for each row would make every
  // look a first one, which passes whatever its figures are.
  rtsonaccess::WorkerHealth health;
  for (const auto& look : kLooks) {
    EXPECT_EQ(health.Progressing(look.readerRounds, look.scansDone, look.queued), look.progressing)
        << look.readerRounds;
  }
}

// Now() gives a point on the tracker's own clock, and Covered is handed the point at which a scan
// began. The write falls between two such points, so the earlier one must leave the file pending
// and the later one must release it.
TEST(WriteTracker, AWriteIsPendingUntilAScanThatBeganAfterItCoversIt) {
  rtsonaccess::WriteTracker tracker(100);
  bool full = false;
  EXPECT_FALSE(tracker.Pending(u"/f"));
  EXPECT_TRUE(tracker.Covered(u"/f", tracker.Now()));  // nothing to cover

  // Read before the write, this stands for a scan already under way when the write came. Such a
  // scan may have read the old bytes.
  const uint64_t before = tracker.Now();
  EXPECT_TRUE(tracker.Written(u"/f", true, false, &full));
  EXPECT_FALSE(full);
  EXPECT_TRUE(tracker.Pending(u"/f"));
  EXPECT_FALSE(tracker.Pending(u"/g"));
  // A scan that began before the write does not cover it.
  EXPECT_FALSE(tracker.Covered(u"/f", before));
  // A refused Covered changes nothing: the file stays pending for a later scan.
  EXPECT_TRUE(tracker.Pending(u"/f"));
  EXPECT_TRUE(tracker.Covered(u"/f", tracker.Now()));
  EXPECT_FALSE(tracker.Pending(u"/f"));
}

// A session runs from the first write seen to the close. The third step closes the first session,
// so the close-only event after it is told as a session of its own, begun and ended at once. The
// same holds for modify and close in one event, which is why the last modify is told again.
TEST(WriteTracker, TheFirstWriteOfASessionIsToldAndTheOthersAreNot) {
  struct Step {
    bool modified;
    bool closes;
    bool told;
  };
  // modify, modify, close, close-only, modify+close in one event, modify.
  const std::vector<Step> steps = {{true, false, true}, {true, false, false}, {false, true, false},
                                   {false, true, true}, {true, true, true},   {true, false, true}};
  // All steps go to one tracker and one path, since each answer depends on the steps before it.
  rtsonaccess::WriteTracker tracker(100);
  for (size_t i = 0; i < steps.size(); ++i) {
    bool full = false;
    EXPECT_EQ(tracker.Written(u"/f", steps[i].modified, steps[i].closes, &full), steps[i].told) << "step " << i;
  }
}

TEST(WriteTracker, TellsWhenItHoldsAsManyFilesAsItMay) {
  // With room for two files, /a and /b fit without a word. The flag comes up only at /c, the first
  // file there is no room for, and not when the last free place is taken.
  rtsonaccess::WriteTracker tracker(2);
  bool full = false;
  tracker.Written(u"/a", true, true, &full);
  EXPECT_FALSE(full);
  tracker.Written(u"/b", true, true, &full);
  EXPECT_FALSE(full);
  // A repeated write to a known file needs no new place. Every write here also closes its session,
  // so a closed session does not free the file's place: /c still finds the tracker full.
  tracker.Written(u"/a", true, true, &full);  // known already
  EXPECT_FALSE(full);
  tracker.Written(u"/c", true, true, &full);
  EXPECT_TRUE(full);
  tracker.Clear();
  EXPECT_EQ(tracker.Size(), 0u);
}

// Where the signature lies, against the engine's reads of 256 KiB.
struct SignatureCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and made of
  // letters, digits or underscores, as GoogleTest requires.
  const char* name;
  size_t offset;  // where the signature starts; npos: nowhere
  size_t size;    // the file's size
  bool cut;       // only all but its last byte
};

class EngineSignature : public ::testing::TestWithParam<SignatureCase> {};

// The file is filler with the signature laid over it at the case's offset. Only a whole signature
// may be found, even where it is split between two reads.
TEST_P(EngineSignature, IsFoundWhereverItLiesAndOnlyWhole) {
  const SignatureCase& c = GetParam();
  const std::string signature = rtshost::kTestSignature;
  std::string content(c.size, 'a');
  // As many bytes are replaced as are put in, so the content keeps the case's size as long as
  // offset plus signature fits in it. An offset beyond the size would make replace throw.
  if (c.offset != std::string::npos) {
    content.replace(c.offset, c.cut ? signature.size() - 1 : signature.size(),
                    c.cut ? signature.substr(0, signature.size() - 1) : signature);
  }
  hosttest::Scratch scratch;
  const auto path = scratch.Path() / "file";
  hosttest::WriteFile(path, content);
  platform::ScanFile file;
  ASSERT_TRUE(file.Open(path.u16string()).IsOk());
  rtshost::ScanEngine engine;
  const rtshost::ScanResult result = engine.Scan(file);
  ASSERT_TRUE(result.readable);
  // Holds where the signature is found as well: at offset 0 of a 1000-byte file the result still
  // counts 1000 bytes, not just those up to the match.
  EXPECT_EQ(result.bytes, c.size);
  EXPECT_EQ(result.Found(), c.offset != std::string::npos && !c.cut);
}

// Must equal the engine's read size, or the cases named after a read no longer lie on its
// boundary. The start at kRead - 10 is byte 262134, ten bytes before the second read begins at
// 262144.
constexpr size_t kRead = 256 * 1024;
INSTANTIATE_TEST_SUITE_P(
    Offsets, EngineSignature,
    ::testing::Values(SignatureCase{"Nowhere", std::string::npos, 3 * kRead, false},
                      SignatureCase{"AtTheStart", 0, 1000, false},
                      SignatureCase{"AloneInTheFile", 0, sizeof(rtshost::kTestSignature) - 1, false},
                      SignatureCase{"AcrossTheFirstRead", kRead - 10, 2 * kRead, false},
                      SignatureCase{"AtTheSecondRead", kRead, 2 * kRead, false},
                      SignatureCase{"AtTheEnd", 3 * kRead - (sizeof(rtshost::kTestSignature) - 1), 3 * kRead, false},
                      SignatureCase{"CutAcrossTheFirstRead", kRead - 10, 2 * kRead, true}),
    [](const ::testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

// Every line of the text summary carries its figures, and --json holds them all, each
// with the value its line shows: one set of figures for both forms.
TEST(OnAccessReport, TheJsonHoldsEveryFigureOfTheTextAndTheSameValues) {
  rtsonaccess::PumpCounters pump;
  rtsonaccess::DecisionCounters decisions;
  // Distinct values, so that a figure shown under another's name is seen.
  uint64_t next = 101;
  // The counters get 101, 102 and so on in this order, up to 132 for the last. A counter added to
  // either struct belongs in this list; left out, it keeps its initial value and its figure is not
  // told apart from others.
  for (std::atomic<uint64_t>* counter : {&pump.events,
                                         &pump.opens,
                                         &pump.denied,
                                         &pump.byDeadline,
                                         &pump.byOverload,
                                         &pump.byError,
                                         &pump.outside,
                                         &pump.ownOpens,
                                         &pump.overflows,
                                         &pump.answerFailures,
                                         &pump.ignoreMarks,
                                         &pump.ignoreFlushes,
                                         &pump.deepestQueue,
                                         &decisions.asked,
                                         &decisions.scansRun,
                                         &decisions.scansSpared,
                                         &decisions.found,
                                         &decisions.limitsReached,
                                         &decisions.scanErrors,
                                         &decisions.newFiles,
                                         &decisions.changedFiles,
                                         &decisions.writtenFiles,
                                         &decisions.staleRecords,
                                         &decisions.changedInScan,
                                         &decisions.tooRecent,
                                         &decisions.writtenInScan,
                                         &decisions.notCacheable,
                                         &decisions.unreadable,
                                         &decisions.callFailures,
                                         &decisions.writes,
                                         &decisions.writeSessions,
                                         &decisions.writeExceptions}) {
    counter->store(next++);
  }
  rtsonaccess::OnAccessReport report;
  report.seconds = 2;
  // The report keeps pointers to the counters, so both structs must outlive every use of it.
  report.pump = &pump;
  report.decisions = &decisions;
  report.verdictsForgotten = next++;
  report.indexEntries = next++;
  report.cacheFile = "/w/Cache.dat";
  report.engine = "libclamav 1.4.6, 2 signatures";
  report.shippedStoodInFor = "/var/lib/clamav";
  report.shippedReplaced = next++;
  report.found = {{"/srv/eicar.com", "Eicar-Test-Signature.UNOFFICIAL"}};
  const nlohmann::json json = nlohmann::json::parse(rtsonaccess::SummaryJson(report, 0));
  std::ostringstream text;
  rtsonaccess::PrintSummary(text, report);
  for (const rtshost::SummaryLine& line : rtsonaccess::SummaryLines(report)) {
    SCOPED_TRACE(line.label);
    EXPECT_NE(text.str().find("  " + line.label + " "), std::string::npos);
    // Without this check a line with no figures would pass, as the loop below would have nothing
    // to compare.
    ASSERT_FALSE(line.figures.empty()) << "a line without figures in the JSON";
    for (const auto& [key, value] : line.figures.items()) {
      EXPECT_EQ(json.at(key), value) << key;
      // Only the numbers given out above are searched for in the line. A small one such as the 2
      // seconds would be found by chance inside 102, and values that are not unsigned integers are
      // compared with the JSON alone.
      if (value.is_number_unsigned() && value.get<uint64_t>() > 100) {
        EXPECT_NE(line.text.find(std::to_string(value.get<uint64_t>())), std::string::npos) << key << " " << line.text;
      }
    }
  }
  // The figures the JSON once left out.
  for (const char* key :
       {"write_events", "write_sessions", "opens_scanned_after_write", "changed_during_scan", "too_recent",
        "written_during_scan", "mean_answer_us", "change_index_files", "change_index_saved", "files_found",
        "limits_reached", "engine", "shipped_signatures_replaced"}) {
    // The loop above sees only what SummaryLines returns. A figure dropped from the lines and the
    // JSON alike would go unnoticed there, so these keys are named by hand.
    EXPECT_TRUE(json.contains(key)) << key;
  }
  EXPECT_EQ(json["found"][0]["name"], "Eicar-Test-Signature.UNOFFICIAL");
}

TEST(OnAccessOptions, ReadsTheCommandLine) {
  rtsonaccess::OnAccessOptions options;
  std::string error;
  ASSERT_TRUE(rtsonaccess::ParseOnAccessOptions(
      {"--filesystem", "--threads", "3", "--deadline-ms=250", "--fail-closed", "--queue", "7", "/srv", "/home"},
      &options, &error))
      << error;
  EXPECT_EQ(options.scope, platform::MarkScope::kFileSystem);
  EXPECT_EQ(options.host.threads, 3u);
  EXPECT_EQ(options.deadlineMs, 250u);
  EXPECT_TRUE(options.failClosed);
  EXPECT_EQ(options.queueLimit, 7u);
  EXPECT_EQ(options.host.roots, (std::vector<std::u16string>{u"/srv", u"/home"}));
  // Numbers are decimal: a leading zero is no octal (010 would be 8, below the floor).
  ASSERT_TRUE(rtsonaccess::ParseOnAccessOptions({"--deadline-ms", "010", "--threads", "010", "/srv"}, &options, &error))
      << error;
  // 10 is also the lowest deadline accepted, so a reading as octal would be refused, not just
  // wrong.
  EXPECT_EQ(options.deadlineMs, 10u);
  EXPECT_EQ(options.host.threads, 10u);
}

TEST(OnAccessOptions, ReadsTheServiceOptions) {
  rtsonaccess::OnAccessOptions options;
  std::string error;
  ASSERT_TRUE(rtsonaccess::ParseOnAccessOptions({"--status", "-w", "/var/lib/rts"}, &options, &error)) << error;
  EXPECT_TRUE(options.status);
  EXPECT_EQ(options.host.work, u"/var/lib/rts");
  // With --status no folder is needed, while an empty command line is refused for naming none.
  EXPECT_TRUE(options.host.roots.empty());
  ASSERT_TRUE(rtsonaccess::ParseOnAccessOptions(
      {"--json", "--state-seconds", "5", "--threads", "2", "--threads", "6", "--children-only", "--mount", "/srv"},
      &options, &error))
      << error;
  EXPECT_TRUE(options.host.json);
  EXPECT_EQ(options.stateSeconds, 5u);
  EXPECT_EQ(options.host.threads, 6u);  // the last one given
  // --children-only came earlier on the same line: of several scope options the last one counts,
  // as with --threads.
  EXPECT_EQ(options.scope, platform::MarkScope::kMount);
  ASSERT_TRUE(rtsonaccess::ParseOnAccessOptions({"--", "--folder"}, &options, &error)) << error;
  // After "--" an argument is a folder even if it looks like an option. The options object still
  // held /srv from the parse before, so the exact list also shows that a parse replaces the
  // folders and does not add to them.
  EXPECT_EQ(options.host.roots, (std::vector<std::u16string>{u"--folder"}));
}

TEST(OnAccessOptions, RefusesABadCommandLine) {
  struct Bad {
    std::vector<std::string> args;
    const char* says;
  };
  // The numbers lie just outside their range or, as 4x, only begin like one: it is refused whole,
  // not read as 4. An empty --work gets a different message in each of its two spellings.
  const std::vector<Bad> bad = {
      {{}, "name at least one folder to watch"},
      {{"--deadline-ms", "5", "/srv"}, "--deadline-ms expects milliseconds from 10 to 600000, not '5'"},
      {{"--threads", "0", "/srv"}, "--threads expects a number of workers from 1 to 256, not '0'"},
      {{"--threads", "4x", "/srv"}, "not '4x'"},
      {{"--queue"}, "--queue"},
      {{"--bogus", "/srv"}, "--bogus"},
      {{"--work", "", "/srv"}, "--work needs a non-empty path"},
      {{"--work=", "/srv"}, "--work needs a non-empty value"},
      {{"--state-seconds", "0", "/srv"}, "--state-seconds expects seconds from 1 to 3600"},
      {{"--children-only", "--ignore-marks", "3", "/srv"}, "--ignore-marks needs --mount or --filesystem"},
  };
  for (const Bad& c : bad) {
    // New for each row, so that a message left by an earlier row cannot satisfy a later one.
    rtsonaccess::OnAccessOptions options;
    std::string error;
    EXPECT_FALSE(rtsonaccess::ParseOnAccessOptions(c.args, &options, &error)) << testing::PrintToString(c.args);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

}  // namespace
