// The log ring: a writer stuck on its output holds up no thread that puts records (a
// full ring drops them and counts them, and says so once the writer goes on); and the
// plug-in's levels as the journal reads them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "rtscache_onaccess/log_ring.h"
#include "rtscache_onaccess/log_sink.h"

namespace {

using rtsonaccess::LogRecord;
using rtsonaccess::LogRing;

TEST(LogRing, AStuckWriterHoldsUpNoPutterAndTheDropsAreCountedAndSaid) {
  std::mutex mutex;
  std::condition_variable changed;
  bool stuck = true;
  bool inWriter = false;
  std::vector<std::string> written;
  LogRing ring(4);
  ring.Start([&](const LogRecord& record) {
    std::unique_lock<std::mutex> lock(mutex);
    inWriter = true;
    changed.notify_all();
    changed.wait(lock, [&] { return !stuck; });
    written.push_back(record.text);
  });
  ASSERT_TRUE(ring.Put(LogRecord{6, "first", false}));
  {
    // The writer holds the first record and waits on its output.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return inWriter; });
  }
  int accepted = 0;
  for (int i = 0; i < 10; ++i) accepted += ring.Put(LogRecord{6, "queued " + std::to_string(i), false}) ? 1 : 0;
  EXPECT_EQ(accepted, 4);  // the ring's room; the putter never waited
  EXPECT_EQ(ring.Dropped(), 6u);
  {
    std::lock_guard<std::mutex> guard(mutex);
    stuck = false;
    changed.notify_all();
  }
  ring.Flush();
  ring.Stop();
  // The note comes once the writer is back, after the record it was stuck on.
  ASSERT_EQ(written.size(), 6u) << "first, the note and four queued";
  EXPECT_EQ(written[0], "first");
  EXPECT_EQ(written[1], "log: 6 records dropped (they came faster than they could be written)");
  EXPECT_EQ(written[2], "queued 0");
  EXPECT_EQ(written[5], "queued 3");
  // Stopped: nothing more is taken.
  EXPECT_FALSE(ring.Put(LogRecord{6, "late", false}));
}

TEST(LogSink, ThePlugInsLevelsAreTheJournalsWithItsRoutineLevelANotice) {
  const struct {
    uint32_t plugin;
    int journal;
  } kLevels[] = {{5, 3}, {4, 4}, {3, 5}, {2, 6}, {1, 7}, {0, 7}, {9, 3}};
  for (const auto& level : kLevels) EXPECT_EQ(rtsonaccess::JournalLevelOfPlugin(level.plugin), level.journal);
  std::ostringstream console;
  std::ostringstream errors;
  rtsonaccess::LogSink journal(rtsonaccess::LogTarget::kJournal, console, errors);
  journal.Write(LogRecord{5, "L3 [Plugin Realtime Cache] x:1 routine", true});
  journal.Write(LogRecord{6, "started", false});
  EXPECT_EQ(errors.str(), "<5>L3 [Plugin Realtime Cache] x:1 routine\n<6>started\n");
  EXPECT_EQ(console.str(), "");
}

}  // namespace
