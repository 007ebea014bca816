// libclamav's signature releases as the plug-in's pattern version across runs of the
// command-line host: a signature added between two runs finds the file the first run
// recorded clean, and a database that does not load delivers nothing.
#include <gtest/gtest.h>

#include "host/host_test_support.h"
#include "rtscache_host/clamav_engine.h"
#include "rtscache_host/host_outcome.h"
#include "rtscache_host/release_start.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

// The same bytes go into the target file and into the signature added later, so the file is clean
// under the first database and found once that signature loads.
constexpr char kTargetBytes[] = "harmless today, 7f3e91c2 matched by the next release";

// Holds a tree of two files, so a count of 2 in these tests means both files: "scans run" 2 is a
// full rescan and "scans spared" 2 is none at all.
class HostReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
    WriteSignatureFolder(Database());
    WriteFile(Target(), std::string("some bytes, ") + kTargetBytes + ", more bytes");
    WriteFile(scratch.Path() / "tree" / "other.txt", "another file, never matched");
    WaitForFileClock(scratch.Path() / "tree");
  }

  fs::path Database() const { return scratch.Path() / "db"; }
  fs::path Target() const { return scratch.Path() / "tree" / "target.txt"; }
  fs::path StateFile() const { return scratch.Path() / "work" / "signature-release.dat"; }

  // Builds its options anew for each call, so what one run passes to the next is only what lies on
  // disk under the scratch folder, as after a restart of the host.
  HostRun Run() {
    rtshost::HostOptions options = Options(scratch);
    options.engine.kind = rtshost::EngineKind::kClamav;
    options.engine.database = Database().u16string();
    return RunHostWith(options);
  }

  // A state file that cannot be opened gives an empty string, not an error, so a caller must check
  // the size before it compares two results.
  std::string StateBytes() const {
    std::ifstream in(StateFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  Scratch scratch;
};

TEST_F(HostReleaseTest, ASignatureAddedBetweenRunsFindsTheFileTheLastRunRecordedClean) {
  const HostRun first = Run();
  ASSERT_EQ(first.exitCode, rtshost::kExitOk) << first.err;
  EXPECT_EQ(Summary(first.out, "scans run"), 2) << first.out;
  EXPECT_NE(first.out.find("signature release 1 (purge: no release delivered before)"), std::string::npos) << first.out;
  const HostRun same = Run();
  ASSERT_EQ(same.exitCode, rtshost::kExitOk) << same.err;
  EXPECT_EQ(Summary(same.out, "scans spared"), 2) << "the same release spares both: " << same.out;
  EXPECT_NE(same.out.find("signature release 1, as in the last run"), std::string::npos) << same.out;

  WriteFile(Database() / "added.ndb", BodySignature("Added-Signature", kTargetBytes));
  const HostRun next = Run();
  EXPECT_EQ(next.exitCode, rtshost::kExitFound) << next.err;
  EXPECT_NE(next.out.find(Target().string() + ": Added-Signature.UNOFFICIAL FOUND\n"), std::string::npos) << next.out;
  EXPECT_NE(next.out.find("signature release 2 (update: plain signature files changed (1 -> 2 files))"),
            std::string::npos)
      << next.out;
  EXPECT_NE(next.out.find("pattern update 1 -> 2: every record purged"), std::string::npos) << next.out;
  // The unchanged other.txt is scanned again too, although the new signature does not match it.
  EXPECT_EQ(Summary(next.out, "scans run"), 2) << "threshold mode off: the release purged every record";

  // A signature removed is a release too: the number only rises.
  fs::remove(Database() / "added.ndb");
  // The signature files are the first run's again, yet the release is 3 and not 1, and the target
  // is clean once more.
  const HostRun removed = Run();
  EXPECT_EQ(removed.exitCode, rtshost::kExitOk) << removed.err;
  EXPECT_NE(removed.out.find("signature release 3 (update"), std::string::npos) << removed.out;
}

TEST_F(HostReleaseTest, ADatabaseThatDoesNotLoadDeliversNothingAndTheVerdictsOfTheLastReleaseStay) {
  ASSERT_EQ(Run().exitCode, rtshost::kExitOk);
  const std::string recorded = StateBytes();
  // Without this check a missing state file would read as empty both times, and the comparison
  // after the broken run would pass for nothing.
  ASSERT_EQ(recorded.size(), rtshost::kReleaseStateBytes);

  // The first line alone is a signature that matches the target; the bad second line keeps the
  // whole database from loading, so the target must stay spared.
  WriteFile(Database() / "broken.ndb", BodySignature("Added-Signature", kTargetBytes) + "not a signature line\n");
  const HostRun broken = Run();
  EXPECT_NE(broken.err.find("the signature database did not load, nothing delivered to the cache"), std::string::npos)
      << broken.err;
  EXPECT_EQ(broken.out.find("pattern update"), std::string::npos) << broken.out;
  EXPECT_EQ(Summary(broken.out, "scans spared"), 2) << "the last release's verdicts stay: " << broken.out;
  EXPECT_EQ(StateBytes(), recorded) << "the release not delivered is not recorded";

  // Mended: the release is delivered now, and the file is found.
  WriteFile(Database() / "broken.ndb", BodySignature("Added-Signature", kTargetBytes));
  const HostRun mended = Run();
  EXPECT_EQ(mended.exitCode, rtshost::kExitFound) << mended.err;
  EXPECT_NE(mended.out.find(Target().string() + ": Added-Signature.UNOFFICIAL FOUND\n"), std::string::npos)
      << mended.out;
  EXPECT_NE(StateBytes(), recorded);
}

TEST_F(HostReleaseTest, APatternFolderMovedByHandOrAStateFileDamagedPurgesAtTheNextStart) {
  ASSERT_EQ(Run().exitCode, rtshost::kExitOk);
  // Shows that the records do spare both files before the damage, so the two scans after it come
  // from the purge.
  ASSERT_EQ(Summary(Run().out, "scans spared"), 2);
  {
    // Opened for both reading and writing because output alone would truncate the file; one byte
    // at offset 20 is overwritten and the length stays the same. The block closes the stream,
    // which flushes the byte before the next run reads it.
    std::fstream state(StateFile(), std::ios::binary | std::ios::in | std::ios::out);
    state.seekp(20);
    state.put('\x55');
  }
  const HostRun damaged = Run();
  EXPECT_EQ(damaged.exitCode, rtshost::kExitOk) << damaged.err;
  EXPECT_NE(damaged.out.find("is damaged (its digest does not match)"), std::string::npos) << damaged.out;
  EXPECT_EQ(Summary(damaged.out, "scans run"), 2) << "purged: " << damaged.out;

  // --pattern-update of the stand-in moves the folder under the engine's release.
  rtshost::HostOptions options = Options(scratch);
  options.engine.database = Database().u16string();
  options.between = {{rtshost::HostAction::kPatternUpdate, u""}};
  // The action runs between two passes, so it needs a second one.
  options.passes = 2;
  ASSERT_EQ(RunHostWith(options).exitCode, rtshost::kExitOk);
  const HostRun moved = Run();
  EXPECT_NE(moved.out.find("the pattern folder is not at release 1"), std::string::npos) << moved.out;
  EXPECT_EQ(Summary(moved.out, "scans run"), 2) << "purged: " << moved.out;
}

}  // namespace
}  // namespace hosttest
