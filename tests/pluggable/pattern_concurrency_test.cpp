// Scan decisions on many threads while pattern updates rebuild the history and the
// thresholds are replaced: run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pluggable/history/historical_ver_manager.h"
#include "pluggable/virus_scan_threshold_manager.h"
#include "support/pattern_service_fixture.h"

namespace rtstest {
namespace {

constexpr int kReaders = 6;

// This thread is the only writer, so versions rise by one from 1 to 20000. Readers only count
// failures in an atomic, and the total is checked once they are joined.
TEST(PatternConcurrency, HistoryReadersSeeWholeStates) {
  HistoricalVerManager mgr;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      uint32_t seed = 0x9e3779b9u * static_cast<uint32_t>(r + 1);
      while (!stop) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t before = mgr.GetLatestVer();
        // Picks a version up to 47 behind the newest, further than the largest capacity of 40
        // reaches, so lookups that miss are tried as well. The min keeps the subtraction from
        // wrapping below 0.
        const uint32_t version = before - std::min<uint32_t>(before, (seed >> 16) % 48);
        const uint32_t diff = mgr.GetVerDiff(version);
        // The two GetLatestVer calls bracket the lookup: version + diff is the newest version at
        // that moment and must lie between them. With before 100 and version 90, a lookup made
        // when 102 is newest answers 12, and 90 + 12 = 102 must not exceed after.
        const uint32_t after = mgr.GetLatestVer();
        // Versions are added one by one, so a whole state with newest L answers L - v.
        if (after < before ||
            (diff != 0xFFFFFFFFu && (diff >= 40 || version + diff < before || version + diff > after))) {
          ++failures;
        }
      }
    });
  }
  std::thread snapshots([&] {
    while (!stop) {
      const std::vector<uint32_t> versions = mgr.GetVersions();
      // Starting at 1 lets empty and single-entry snapshots pass.
      for (size_t i = 1; i < versions.size(); ++i) {
        if (versions[i] != versions[i - 1] + 1) ++failures;
      }
    }
  });
  for (uint32_t version = 1; version <= 20000; ++version) {
    mgr.AddVer(version);
    // The capacity runs through 1 to 40: version 64 sets 2, 2496 sets 40, and 2560 shrinks it to 1
    // at once.
    if (version % 64 == 0) mgr.SetCapacity(1 + (version / 64) % 40);
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  snapshots.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(PatternConcurrency, ThresholdReadersSeeOneTableOrTheOther) {
  VirusScanThresholdManager mgr(u"5, 0; 10, 1; 15, 2; -1, 14");
  mgr.LoadDefaultThresholds();
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        const uint32_t low = mgr.GetAllowedVerDiff(0);
        const uint32_t high = mgr.GetAllowedVerDiff(16);
        // A replacement may fall between the two calls, so each answer is checked by itself: 0 or
        // 14 from the long table, 3 from the short one.
        if ((low != 0 && low != 3) || (high != 14 && high != 3)) ++failures;
      }
    });
  }
  for (int round = 0; round < 2000; ++round) {
    mgr.AddThresholdsWithString(round % 2 == 0 ? u"0, 3" : u"5, 0; 10, 1; 15, 2; -1, 14");
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(PatternConcurrency, ScansDuringPatternUpdatesAndRollbacks) {
  PatternService s;
  ASSERT_TRUE(s.service->Thresholds().AddThresholdsWithString(u"5, 0; 10, 1; 15, 2; -1, 14"));
  std::atomic<bool> stop{false};
  std::vector<std::thread> scanners;
  for (int w = 0; w < 4; ++w) {
    scanners.emplace_back([&, w] {
      uint32_t seed = 2654435761u * static_cast<uint32_t>(w + 1);
      for (int op = 0; op < 3000; ++op) {
        seed = seed * 1664525u + 1013904223u;
        // Only 26 paths for four threads, so they keep meeting on the same records.
        const std::u16string path = u"c:\\scan\\" + std::u16string(1, static_cast<char16_t>(u'a' + (seed >> 8) % 26));
        FileCall scan(path);
        s.service->CallFunc(RTS_FN_SCAN_DECISION, &scan.request, &scan.node);
        scan.node.bCacheResult = 1;
        // 0 to 19, thus also past the last numbered limit of 15.
        scan.node.uiCountOfVirusScan = (seed >> 4) % 20;
        s.service->CallFunc(RTS_FN_RECORD_SCAN_RESULT, &scan.request, &scan.node);
      }
    });
  }
  std::thread updates([&] {
    uint32_t version = 100;
    // Some rounds whatever the scanners do: they may all be done before this thread
    // first runs (seen under Wine), and a run without updates would test nothing.
    for (int round = 0; round < 20 || !stop; ++round) {
      // Nine steps up, then five back: from 100 to 109, then 104.
      version = round % 10 == 9 ? version - 5 : version + 1;  // now and then a rollback
      s.PatternUpdate(version);
      if (round % 7 == 0) s.Event(RTS_EVENT_PURGE);
    }
  });
  for (std::thread& t : scanners) t.join();
  // Set only after the scanners are joined, so updates run as long as they do; joining updates
  // before this would never return.
  stop = true;
  updates.join();
  const std::vector<uint32_t> versions = s.service->HistoricalVersions().GetVersions();
  ASSERT_FALSE(versions.empty());
  // Strictly rising even after rollbacks, because a rollback restarts the history at the older
  // version.
  for (size_t i = 1; i < versions.size(); ++i) EXPECT_LT(versions[i - 1], versions[i]);
  EXPECT_EQ(versions.back(), s.service->PatternInfo().PatternVersion());
  // Each scan decision above is paired with a recorded result, which must bring the count back to
  // zero.
  EXPECT_EQ(s.service->ProcessingItemCount(), 0);
}

}  // namespace
}  // namespace rtstest
