// The pattern-version history: bound, order, distances, and its log records.
#include "pluggable/history/historical_ver_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarnref/log.h"

namespace {

// An all-ones distance marks a version that is not held. It cannot clash with a real distance,
// which stays below the capacity, but the same number is also a legal version: the "version 0 and
// the top" case adds it.
constexpr uint32_t kNotInHistory = 0xFFFFFFFFu;

// The distance of every version held counts from its newest occurrence; versions not
// held answer kNotInHistory.
void ExpectInvariants(const HistoricalVerManager& mgr) {
  // Every check below compares the manager with this one copy, so the helper needs a manager that
  // no other thread is changing.
  const std::vector<uint32_t> versions = mgr.GetVersions();
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_LE(versions.size(), mgr.GetCapacity());
  EXPECT_EQ(mgr.IsEmpty(), versions.empty());
  // An empty history answers 0, which is also the answer when the newest version is 0, so IsEmpty
  // is checked separately.
  EXPECT_EQ(mgr.GetLatestVer(), versions.empty() ? 0u : versions.back());
  const uint32_t n = static_cast<uint32_t>(versions.size());
  for (uint32_t i = 0; i < n; ++i) {
    // Searching from the back finds the newest occurrence, and the offset from rbegin is the
    // number of newer entries. In {5, 7, 5} both 5s give offset 0, so lastPos is 2 and the
    // distance 0; the 7 gives offset 1 and distance 1.
    const auto last = std::find(versions.rbegin(), versions.rend(), versions[i]);
    const uint32_t lastPos = n - 1 - static_cast<uint32_t>(last - versions.rbegin());
    EXPECT_EQ(mgr.GetVerDiff(versions[i]), n - 1 - lastPos) << "version " << versions[i];
  }
  // Several cases do hold some of these probes (13 after adding 1 to 16, 99 in the long history),
  // so a probe counts only where the snapshot lacks it.
  for (uint32_t probe : {0u, 1u, 13u, 99u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    if (std::find(versions.begin(), versions.end(), probe) == versions.end()) {
      EXPECT_EQ(mgr.GetVerDiff(probe), kNotInHistory) << "version " << probe;
    }
  }
}

// Both ends are included, and first above last gives an empty vector. Keep last below 0xFFFFFFFF,
// since v <= last could then never become false.
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> out;
  for (uint32_t v = first; v <= last; ++v) out.push_back(v);
  return out;
}

TEST(HistoricalVerManager, EmptyHistory) {
  HistoricalVerManager mgr;
  EXPECT_EQ(mgr.GetCapacity(), 15u);
  EXPECT_TRUE(mgr.IsEmpty());
  EXPECT_EQ(mgr.GetLatestVer(), 0u);
  for (uint32_t v : {0u, 1u, 0xFFFFFFFFu}) EXPECT_EQ(mgr.GetVerDiff(v), kNotInHistory);
  ExpectInvariants(mgr);
}

TEST(HistoricalVerManager, Sequences) {
  struct Step {
    enum Kind { kAdd, kCapacity, kClear } kind;
    // Version for kAdd, new capacity for kCapacity; kClear ignores it.
    uint32_t value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<uint32_t> versions;  // oldest to newest afterwards
    std::vector<std::pair<uint32_t, uint32_t>> diffs;
  };
  auto adds = [](uint32_t first, uint32_t last) {
    std::vector<Step> steps;
    for (uint32_t v = first; v <= last; ++v) steps.push_back({Step::kAdd, v});
    return steps;
  };
  auto then = [](std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Expected distances count the newer entries held. With 1 to 16 added at the default capacity of
  // 15, version 1 drops out and 2 has 14 newer ones. With capacity 100 and 1 to 130 added, 31 is
  // the oldest left, at distance 99.
  const std::vector<Case> cases = {
      {"16 into 15", adds(1, 16), Range(2, 16), {{16, 0}, {2, 14}, {1, kNotInHistory}}},
      {"shrink to 3",
       then(adds(1, 16), {{Step::kCapacity, 3}}),
       {14, 15, 16},
       {{14, 2}, {15, 1}, {16, 0}, {13, kNotInHistory}}},
      {"add after shrink",
       then(adds(1, 16), {{Step::kCapacity, 3}, {Step::kAdd, 17}}),
       {15, 16, 17},
       {{15, 2}, {14, kNotInHistory}}},
      {"grow keeps all", then(adds(1, 4), {{Step::kCapacity, 20}}), Range(1, 4), {{1, 3}, {4, 0}}},
      {"capacity 1", then(adds(1, 4), {{Step::kCapacity, 1}, {Step::kAdd, 9}}), {9}, {{9, 0}, {4, kNotInHistory}}},
      {"clear keeps the capacity",
       then(adds(1, 16), {{Step::kCapacity, 3}, {Step::kClear, 0}, {Step::kAdd, 7}}),
       {7},
       {{7, 0}, {16, kNotInHistory}}},
      // Repeats do not occur in normal use; the newest occurrence counts.
      {"repeat", {{Step::kAdd, 5}, {Step::kAdd, 7}, {Step::kAdd, 5}}, {5, 7, 5}, {{5, 0}, {7, 1}}},
      {"repeat survives a shrink",
       {{Step::kAdd, 5}, {Step::kAdd, 7}, {Step::kAdd, 5}, {Step::kCapacity, 2}},
       {7, 5},
       {{5, 0}, {7, 1}}},
      {"version 0 and the top",
       {{Step::kAdd, 0}, {Step::kAdd, 0xFFFFFFFFu}},
       {0, 0xFFFFFFFFu},
       {{0, 1}, {0xFFFFFFFFu, 0}}},
      // Past the first published table, which holds 16.
      {"long history",
       then({{Step::kCapacity, 100}}, adds(1, 130)),
       Range(31, 130),
       {{31, 99}, {80, 50}, {130, 0}, {30, kNotInHistory}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh manager for each case, because a capacity set by one case would change what the next
    // one keeps.
    HistoricalVerManager mgr;
    for (const Step& step : c.steps) {
      if (step.kind == Step::kAdd) mgr.AddVer(step.value);
      if (step.kind == Step::kCapacity) mgr.SetCapacity(step.value);
      if (step.kind == Step::kClear) mgr.Clear();
      // Checked after every step, so a state that is wrong only in between, such as just after a
      // shrink, is caught too.
      ExpectInvariants(mgr);
    }
    EXPECT_EQ(mgr.GetVersions(), c.versions);
    for (const auto& diff : c.diffs) EXPECT_EQ(mgr.GetVerDiff(diff.first), diff.second) << "version " << diff.first;
  }
}

TEST(HistoricalVerManager, LogRecords) {
  tarnref::SetLogLevels("Plugin Realtime Cache=2");
  tarnref::LogCapture capture;
  HistoricalVerManager mgr;
  mgr.AddVer(0x10);
  mgr.SetCapacity(3);
  mgr.Clear();
  // The complete list in order: AddVer logs an attempt and a completion, SetCapacity one record,
  // and construction and Clear none. Arguments appear in hexadecimal.
  const std::vector<std::u16string> expected = {u"Attempt to HistoricalVerManager::AddVer(0x10)",
                                                u"HistoricalVerManager::AddVer(0x10)",
                                                u"HistoricalVerManager::SetCapacity(0x3)"};
  EXPECT_EQ(capture.Texts(), expected);
  for (const tarnref::LogEntry& entry : capture.Entries()) {
    EXPECT_EQ(entry.level, 2u);
    EXPECT_EQ(entry.file, u"HistoricalVerManager");
    EXPECT_EQ(entry.module, u"Plugin Realtime Cache");
  }
  // The checks above are EXPECTs, so this is reached even when one fails and the levels do not
  // stay set for later tests.
  tarnref::ClearLogLevels();
}

}  // namespace
