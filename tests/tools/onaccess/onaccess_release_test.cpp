// libclamav's signature releases while the on-access host runs and across its restarts:
// a signature added to the database folder makes the next open of a file spared before
// fail with EPERM; a database that does not load keeps the old engine and its verdicts;
// with threshold mode on, a release within the table's allowance spares what it matches.
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "onaccess/onaccess_fixture.h"
#include "rtscache_host/clamav_engine.h"
#include "rtscache_host/engine_options.h"
#include "rtscache_host/host_outcome.h"
#include "rtscache_host/host_startup.h"
#include "rtscache_host/release_start.h"
#include "rtscache_host/scan_engine.h"
#include "rtscache_onaccess/database_reload.h"

namespace onaccesstest {
namespace {

namespace fs = std::filesystem;

constexpr char kTargetBytes[] = "harmless today, 5a80c3e1 matched by the next release";

class OnAccessReleaseTest : public OnAccessTest {
 protected:
  // Everything the host said: its records go to both outputs (errors on stderr, the rest
  // on stdout, as a terminal shows them).
  std::string Said() const { return m_out.str() + m_err.str(); }

  void SetUp() override {
    if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
    OnAccessTest::SetUp();
    if (IsSkipped()) return;
    hosttest::WriteSignatureFolder(Database());
    m_options.host.engine.kind = rtshost::EngineKind::kClamav;
    m_options.host.engine.database = Database().u16string();
    hosttest::WriteFile(Path("target"), std::string("some bytes, ") + kTargetBytes + ", more bytes");
    hosttest::WriteFile(Path("marked"), std::string("bytes, then ") + rtshost::kTestSignature);
    hosttest::WaitForFileClock(m_watched);
  }

  fs::path Database() const { return m_scratch.Path() / "db"; }

  // The release state the host keeps: of the database it follows, or of the shipped test
  // signatures while they stand in for the system's empty folder.
  std::string State(const char* name = "signature-release.dat") const {
    std::ifstream in(m_scratch.Path() / "work" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string ShippedState() const { return State("signature-release-shipped.dat"); }

  // The latest run's summary as the history keeps it (null when there is none).
  nlohmann::json LastHistory() const {
    std::ifstream in(m_scratch.Path() / "work" / "history.jsonl");
    std::string last;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) last = line;
    }
    return nlohmann::json::parse(last, nullptr, false);
  }

  // Until the running host recorded a release other than `before` (every event of it
  // delivered); false after the timeout.
  bool WaitForRelease(const std::string& before) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      const std::string now = State();
      if (!now.empty() && now != before) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string Read(const std::string& name) {
    const std::vector<std::string> lines = Probe({"read", Path(name)});
    return lines.empty() ? std::string("no result") : lines.back().substr(("read " + Path(name)).size());
  }

  const std::string kRefused = " error " + std::to_string(EPERM);
};

TEST_F(OnAccessReleaseTest, ASignatureAddedWhileRunningRefusesTheNextOpenOfAFileSparedBefore) {
  StartHost();
  ASSERT_EQ(Read("target"), " ok");
  ASSERT_EQ(Read("target"), " ok");  // spared
  const std::string before = State();
  ASSERT_FALSE(before.empty()) << "the start recorded its release";

  hosttest::WriteFile(Database() / "added.ndb", hosttest::BodySignature("Added-Signature", kTargetBytes));
  ASSERT_TRUE(WaitForRelease(before)) << "no release delivered";
  EXPECT_EQ(Read("target"), kRefused);
  EXPECT_EQ(Read("marked"), kRefused) << "the old signatures are in the new engine too";

  const std::string summary = StopHost();
  EXPECT_EQ(SummaryNumber(summary, "scans spared"), 1) << summary;
  EXPECT_NE(summary.find("; reloaded 1 time, now release 2 with 3 signatures\n"), std::string::npos) << summary;
  EXPECT_NE(Said().find("signature database reloaded, release 2 (update: plain signature files changed"),
            std::string::npos)
      << Said();
  EXPECT_NE(Said().find("Added-Signature.UNOFFICIAL FOUND"), std::string::npos) << Said();
}

TEST_F(OnAccessReleaseTest, ASignatureAddedWhileStoppedRefusesTheFirstOpenAfterTheRestart) {
  StartHost();
  ASSERT_EQ(Read("target"), " ok");
  StopHost();
  StartHost();
  ASSERT_EQ(Read("target"), " ok") << "the same release spares it";
  StopHost();

  hosttest::WriteFile(Database() / "added.ndb", hosttest::BodySignature("Added-Signature", kTargetBytes));
  m_out.str("");
  StartHost();
  EXPECT_EQ(Read("target"), kRefused);
  const std::string summary = StopHost();
  EXPECT_EQ(SummaryNumber(summary, "scans spared"), 0) << summary;
  EXPECT_NE(Said().find("pattern update 1 -> 2: every record purged"), std::string::npos) << Said();
}

TEST_F(OnAccessReleaseTest, ADatabaseThatDoesNotLoadKeepsTheOldEngineAndItsVerdicts) {
  StartHost();
  ASSERT_EQ(Read("target"), " ok");
  const std::string before = State();

  // A matching signature and a line libclamav refuses: the whole database fails.
  hosttest::WriteFile(Database() / "broken.ndb",
                      hosttest::BodySignature("Added-Signature", kTargetBytes) + "not a signature line\n");
  // The failed load is told on the log; until the host stops the test cannot read it,
  // so it opens during a few of the host's checks of the folder.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(Read("target"), " ok") << "spared under the old release";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(State(), before) << "nothing delivered";
  // A file never met before is scanned: by the old engine, which still refuses it.
  hosttest::WriteFile(Path("marked-later"), std::string("later, ") + rtshost::kTestSignature);
  hosttest::WaitForFileClock(m_watched);
  EXPECT_EQ(Read("marked-later"), kRefused) << "the old engine answers";

  // Mended: the release comes through.
  hosttest::WriteFile(Database() / "broken.ndb", hosttest::BodySignature("Added-Signature", kTargetBytes));
  ASSERT_TRUE(WaitForRelease(before));
  EXPECT_EQ(Read("target"), kRefused);
  StopHost();
  const std::string log = Said();
  const std::string failure = "the new signature database did not load, the engine loaded before keeps answering";
  const size_t failed = log.find(failure);
  const size_t reloaded = log.find("signature database reloaded, release 2");
  EXPECT_NE(failed, std::string::npos) << log;
  EXPECT_NE(reloaded, std::string::npos) << log;
  EXPECT_LT(failed, reloaded) << log;
  EXPECT_NE(m_out.str().find("; reloaded 1 time, now release 2 with 3 signatures; 1 reload failed\n"),
            std::string::npos)
      << m_out.str();
  EXPECT_EQ(log.find(failure, failed + 1), std::string::npos) << "told once, not at every check: " << log;
}

// The same machine, freshclam's first database written while the host is stopped: the
// next start follows the system's database, which has no release of its own recorded, so
// it purges what the test signatures spared, even where the thresholds would allow a
// release of lag to verdicts of the database it follows.
TEST_F(OnAccessReleaseTest, TheSystemsFirstDatabaseAtARestartPurgesWhatTheShippedSignaturesSpared) {
  const fs::path settings = m_scratch.Path() / "settings.ini";
  hosttest::WriteFile(settings, "threshold_mode = on\nscan_thresholds = 0, 0; -1, 1\n");
  m_options.host.settings = settings.u16string();
  m_systemDatabase = m_scratch.Path() / "system";
  fs::create_directories(m_systemDatabase);
  m_options.host.engine.database.clear();
  StartHost();
  ASSERT_EQ(Read("target"), " ok");
  ASSERT_EQ(Read("target"), " ok");  // spared under the shipped signatures
  std::string summary = StopHost();
  EXPECT_NE(summary.find("\n  shipped signatures   in place of the system's database in " + m_systemDatabase.string() +
                         " to the end (it held none)\n"),
            std::string::npos)
      << summary;
  EXPECT_EQ(LastHistory()["shipped_signatures_replaced"], 0);

  hosttest::WriteFile(m_systemDatabase / "daily.ndb", hosttest::BodySignature("System-Signature", kTargetBytes));
  m_out.str("");
  StartHost();
  EXPECT_EQ(Read("target"), kRefused) << "judged by the system's database, not spared: " << Said();
  summary = StopHost();
  EXPECT_NE(summary.find("\n  shipped signatures   not in use\n"), std::string::npos) << summary;
  EXPECT_EQ(LastHistory()["shipped_signatures_stood_in_for"], "");
}

// A fresh machine: libclamav's folder is empty at the start and the shipped signatures
// answer in its place; the first database freshclam writes there while the host runs
// replaces them, the plug-in purges what they spared, and the folder is followed on.
TEST_F(OnAccessReleaseTest, TheSystemsFirstDatabaseReplacesTheShippedSignaturesWhileRunning) {
  m_systemDatabase = m_scratch.Path() / "system";
  fs::create_directories(m_systemDatabase);
  hosttest::WriteFile(m_systemDatabase / "freshclam.dat", "freshclam's own, no signature");
  m_options.host.engine.database.clear();
  StartHost();
  ASSERT_EQ(Read("target"), " ok");
  ASSERT_EQ(Read("target"), " ok");  // spared
  ASSERT_EQ(Read("marked"), kRefused) << "the shipped test signature answers";
  ASSERT_FALSE(ShippedState().empty()) << "the start recorded the shipped release, apart";
  const std::string before = State();
  ASSERT_TRUE(before.empty()) << "no release of the system's database recorded yet";

  hosttest::WriteFile(m_systemDatabase / "daily.ndb", hosttest::BodySignature("System-Signature", kTargetBytes));
  ASSERT_TRUE(WaitForRelease(before)) << "the system's database was not taken in: " << Said();
  EXPECT_EQ(Read("target"), kRefused);
  EXPECT_EQ(Read("marked"), " ok") << "the shipped test signatures are no longer in use";

  // From now on the system's folder is the one whose releases are followed.
  hosttest::WriteFile(Path("later"), "later bytes, 9c1e77d0 matched by a later release");
  hosttest::WaitForFileClock(m_watched);
  ASSERT_EQ(Read("later"), " ok");
  const std::string adopted = State();
  hosttest::WriteFile(m_systemDatabase / "more.ndb", hosttest::BodySignature("More-Signature", "9c1e77d0 matched"));
  ASSERT_TRUE(WaitForRelease(adopted));
  EXPECT_EQ(Read("later"), kRefused);

  const std::string summary = StopHost();
  const std::string log = Said();
  EXPECT_NE(log.find("only the shipped test signatures are loaded"), std::string::npos) << log;
  const size_t inUse = log.find("the system's signature database in " + m_systemDatabase.string() +
                                " is in use, replacing the shipped test signatures: release 1 (purge");
  ASSERT_NE(inUse, std::string::npos) << log;
  EXPECT_NE(log.find("purge: every record purged", inUse), std::string::npos) << log;
  EXPECT_NE(log.find("signature database reloaded, release 2 (update", inUse), std::string::npos) << log;
  EXPECT_NE(summary.find("; reloaded 2 times, now release 2 with 2 signatures\n"), std::string::npos) << summary;
  // The summary says which database answered in the end, in both its forms.
  const std::string system = m_systemDatabase.string();
  EXPECT_NE(summary.find("\n  shipped signatures   in place of the system's database in " + system +
                         " until it held one: replaced 1 time, " + system + " followed from then on\n"),
            std::string::npos)
      << summary;
  const nlohmann::json json = LastHistory();
  EXPECT_EQ(json["shipped_signatures_stood_in_for"], system);
  EXPECT_EQ(json["shipped_signatures_replaced"], 1);
  EXPECT_NE(json["engine"].get<std::string>().find("; reloaded 2 times, now release 2 with 2 signatures"),
            std::string::npos)
      << json["engine"];
}

// The thresholds' price, by design: a file the table allows one release of lag stays
// spared after a release that matches it, and is scanned (and refused) after the next.
// A file libclamav cannot wholly judge (past the size limit) gets the default answer on
// every open. It is scanned once, then not again while its content, the signatures and the
// limits stay as they were, across a restart too; a write or a release makes the next
// open scan it again.
TEST_F(OnAccessReleaseTest, AFilePastALimitIsScannedOnceUntilItsContentOrTheSignaturesChange) {
  m_options.host.engine.maxFileSize = 1024 * 1024;
  hosttest::WriteFile(Path("large"), std::string(3 * 1024 * 1024, 'z'));
  hosttest::WaitForFileClock(m_watched);
  StartHost();
  for (int open = 0; open < 3; ++open) ASSERT_EQ(Read("large"), " ok") << "the default answer";
  std::string summary = StopHost();
  EXPECT_EQ(SummaryNumber(summary, "scans run"), 1) << summary;
  EXPECT_EQ(SummaryDetail(summary, "not judged", "limits reached"), 3) << summary;
  EXPECT_EQ(SummaryDetail(summary, "not judged", "not scanned again"), 2) << summary;

  m_out.str("");
  StartHost();
  EXPECT_EQ(Read("large"), " ok");
  const std::vector<std::string> written = Probe({"append", Path("large"), "more bytes"});
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), "append " + Path("large") + " ok");
  hosttest::WaitForFileClock(m_watched);
  EXPECT_EQ(Read("large"), " ok");
  EXPECT_EQ(Read("large"), " ok");
  const std::string before = State();
  hosttest::WriteFile(Database() / "added.ndb", hosttest::BodySignature("Added-Signature", kTargetBytes));
  ASSERT_TRUE(WaitForRelease(before)) << "no release delivered";
  EXPECT_EQ(Read("large"), " ok");
  summary = StopHost();
  EXPECT_EQ(SummaryNumber(summary, "scans run"), 2) << "after the write and after the release: " << summary;
  EXPECT_EQ(SummaryDetail(summary, "not judged", "not scanned again"), 3)
      << "the open after the restart, the append's own open, and the open after the write's scan: " << summary;
}

TEST_F(OnAccessReleaseTest, WithThresholdsAReleaseWithinTheAllowanceSparesWhatItMatches) {
  const fs::path settings = m_scratch.Path() / "settings.ini";
  hosttest::WriteFile(settings, "threshold_mode = on\nscan_thresholds = 0, 0; -1, 1\n");
  m_options.host.settings = settings.u16string();
  StartHost();
  ASSERT_EQ(Read("target"), " ok");
  std::string before = State();

  hosttest::WriteFile(Database() / "added.ndb", hosttest::BodySignature("Added-Signature", kTargetBytes));
  ASSERT_TRUE(WaitForRelease(before));
  EXPECT_EQ(Read("target"), " ok") << "one release of lag allowed: spared, though the new signature matches";
  before = State();

  hosttest::WriteFile(Database() / "other.ndb", hosttest::BodySignature("Other-Signature", "never in any file"));
  ASSERT_TRUE(WaitForRelease(before));
  EXPECT_EQ(Read("target"), kRefused) << "two releases are beyond the allowance";
  const std::string summary = StopHost();
  EXPECT_NE(Said().find("pattern update 2 -> 3: records kept"), std::string::npos) << Said();
}

// What the running host compares every second: the signature files only, every
// rewrite of one (the same size, within the same second), a file renamed into place,
// one removed; a stamp taken right after a write says it must be checked again.
TEST(DatabaseStamp, SeesEveryChangeOfTheSignatureFilesAndNothingElse) {
  hosttest::Scratch scratch;
  const fs::path folder = scratch.Path() / "db";
  hosttest::WriteFile(folder / "test.ndb", hosttest::BodySignature("A", "first bytes"));
  hosttest::WaitForFileClock(folder);
  const rtsonaccess::DatabaseStamp first = rtsonaccess::StampDatabase(folder.u16string());
  ASSERT_TRUE(first.listed);
  ASSERT_EQ(first.files.size(), 1u);
  EXPECT_TRUE(first.settled);

  hosttest::WriteFile(folder / "freshclam.dat", "freshclam's own");
  fs::create_directories(folder / "tmp.4f2a");
  EXPECT_EQ(rtsonaccess::StampDatabase(folder.u16string()), first) << "not what libclamav loads";

  hosttest::WriteFile(folder / "test.ndb", hosttest::BodySignature("B", "other bytes"));
  const rtsonaccess::DatabaseStamp rewritten = rtsonaccess::StampDatabase(folder.u16string());
  EXPECT_NE(rewritten, first) << "the same size, rewritten in place";
  EXPECT_FALSE(rewritten.settled) << "changed in this tick of the file clock";

  hosttest::WriteFile(folder / "daily.tmp", "ClamAV-VDB: a header");
  const rtsonaccess::DatabaseStamp before = rtsonaccess::StampDatabase(folder.u16string());
  fs::rename(folder / "daily.tmp", folder / "daily.cld");
  const rtsonaccess::DatabaseStamp renamed = rtsonaccess::StampDatabase(folder.u16string());
  EXPECT_NE(renamed, before);
  fs::remove(folder / "daily.cld");
  EXPECT_NE(rtsonaccess::StampDatabase(folder.u16string()), renamed);

  EXPECT_FALSE(rtsonaccess::StampDatabase((scratch.Path() / "missing").u16string()).listed);
}

// The reload on its own, as the control socket's RELOAD and SIGUSR2 ask for it: with the
// plug-in started as the host starts it, a scan of the old engine held, and the slot the
// scans take their engine from.
class DatabaseReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
    hosttest::WriteSignatureFolder(Database());
    hosttest::WriteFile(Target(), std::string("some bytes, ") + kTargetBytes);
    hosttest::WaitForFileClock(m_scratch.Path() / "tree");
    rtshost::HostOptions options;
    options.roots = {(m_scratch.Path() / "tree").u16string()};
    options.work = (m_scratch.Path() / "work").u16string();
    options.engine.kind = rtshost::EngineKind::kClamav;
    options.engine.database = Database().u16string();
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(rtshost::PrepareRun(options, "test", &m_layout, &m_settings, &m_roots, &m_lock, out, err),
              rtshost::kExitOk)
        << err.str();
    m_engine.Choose(options.engine, platform::Utf8ToUtf16(RTS_TEST_SIGNATURES));
    m_reload = std::make_unique<rtsonaccess::DatabaseReload>(m_engine.Settings(), m_layout);
    m_release.Read(m_engine, m_layout);
    m_engine.Load(&m_slot);
    rtshost::CacheFileStart cacheStart;
    ASSERT_EQ(
        m_plugin.Start(platform::Utf8ToUtf16(RTS_PLUGIN_PATH), m_layout, m_settings, "", "test", &cacheStart, err),
        rtshost::kExitOk)
        << err.str();
    m_release.Deliver(m_slot, m_plugin.Organizer(), m_layout, "test", out, err);
    ASSERT_TRUE(m_release.Watchable());
  }

  void TearDown() override {
    if (m_reload) m_reload->Stop();
  }

  fs::path Database() const { return m_scratch.Path() / "db"; }
  fs::path Target() const { return m_scratch.Path() / "tree" / "target"; }
  std::string State() const {
    std::ifstream in(m_scratch.Path() / "work" / "signature-release.dat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void Start() {
    m_reload->Start(&m_slot, &m_plugin.Organizer(), [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_lines.push_back(line);
      m_told.notify_all();
    });
  }

  // The next line the reload tells (empty after the timeout).
  std::string NextLine() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_told.wait_for(lock, std::chrono::seconds(30), [this] { return m_taken < m_lines.size(); })) return "";
    return m_lines[m_taken++];
  }

  rtshost::ScanResult ScanTarget() {
    rtshost::ScanEngine scanner(m_slot, rtshost::ScanPolicy());
    platform::ScanFile file;
    EXPECT_TRUE(file.Open(Target().u16string()).IsOk());
    return scanner.Scan(file);
  }

  hosttest::Scratch m_scratch;
  rtshost::HostLayout m_layout;
  rtshost::HostSettings m_settings;
  std::vector<std::u16string> m_roots;
  rtshost::CacheFileLock m_lock;
  rtshost::EngineSlot m_slot;
  rtshost::EngineStart m_engine;
  rtshost::StartRelease m_release;
  rtshost::StartedPlugin m_plugin;
  std::unique_ptr<rtsonaccess::DatabaseReload> m_reload;

  std::mutex m_mutex;
  std::condition_variable m_told;
  std::vector<std::string> m_lines;  // GUARDED_BY(m_mutex)
  size_t m_taken = 0;                // GUARDED_BY(m_mutex)
};

TEST_F(DatabaseReloadTest, ARequestReloadsAtOnceAndTheReleaseWaitsForTheOldEnginesResults) {
  EXPECT_FALSE(m_reload->RequestReload()) << "nothing is watched before the start";
  Start();
  ASSERT_TRUE(m_reload->RequestReload());
  EXPECT_EQ(NextLine(), "signature release 1 unchanged: nothing reloaded");

  // A scan of the old engine whose verdict is not recorded yet.
  rtshost::ScanResult held = ScanTarget();
  ASSERT_TRUE(held.clean);
  const rtshost::Engine* const old = held.judgedBy.get();
  const std::string before = State();
  hosttest::WriteFile(Database() / "added.ndb", hosttest::BodySignature("Added-Signature", kTargetBytes));
  ASSERT_TRUE(m_reload->RequestReload());
  ASSERT_TRUE(m_reload->RequestReload()) << "served by the same reload";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (m_slot.Wait(nullptr).get() == old && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(m_slot.Wait(nullptr).get(), old) << "the new engine takes the slot at once";
  EXPECT_EQ(ScanTarget().verdict, rtshost::Verdict::kFound) << "scans from now on judge with the new engine";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(State(), before) << "the release is not announced while a verdict of the old engine may still be recorded";

  held = rtshost::ScanResult();
  const std::string line = NextLine();
  EXPECT_EQ(line.rfind("signature database reloaded, release 2 (update", 0), 0u) << line;
  EXPECT_NE(line.find("pattern update 1 -> 2: every record purged"), std::string::npos) << line;
  EXPECT_NE(State(), before);
  // The folder changed as well: its check at the next second finds the release known.
  std::this_thread::sleep_for(std::chrono::milliseconds(rtsonaccess::DatabaseReload::kCheckMs * 2));
  m_reload->Stop();
  EXPECT_FALSE(m_reload->RequestReload()) << "stopped";
  std::lock_guard<std::mutex> guard(m_mutex);
  EXPECT_EQ(m_lines.size(), m_taken) << "one reload for both requests and the folder's change: " << m_lines.back();
  EXPECT_EQ(m_reload->Reloads(), 1u);
  EXPECT_EQ(m_reload->Failures(), 0u);
}

// With the loaded database standing in for the system's folder: a request while that
// folder holds nothing reloads the one loaded; one once it holds a database (a broken
// one first) takes that in, the old engine's results awaited as for any reload.
TEST_F(DatabaseReloadTest, ARequestLooksAtTheSystemsFolderTheLoadedDatabaseStandsInFor) {
  const fs::path system = m_scratch.Path() / "system";
  fs::create_directories(system);
  // As a host's start records the shipped signatures' release when they stand in.
  const fs::path work = m_scratch.Path() / "work";
  fs::copy_file(work / "signature-release.dat", work / "signature-release-shipped.dat");
  fs::remove(work / "signature-release.dat");
  m_reload->FollowSystemDatabase(system.string());
  Start();
  ASSERT_TRUE(m_reload->RequestReload());
  EXPECT_EQ(NextLine(), "signature release 1 unchanged: nothing reloaded");

  hosttest::WriteFile(system / "daily.ndb",
                      hosttest::BodySignature("System-Signature", kTargetBytes) + "not a signature line\n");
  ASSERT_TRUE(m_reload->RequestReload());
  std::string line = NextLine();
  EXPECT_EQ(line.rfind("the system's signature database in " + system.string() +
                           " did not replace the shipped test signatures, which keep answering",
                       0),
            0u)
      << line;
  EXPECT_EQ(ScanTarget().verdict, rtshost::Verdict::kClean) << "the engine loaded before answers";

  rtshost::ScanResult held = ScanTarget();
  hosttest::WriteFile(system / "daily.ndb", hosttest::BodySignature("System-Signature", kTargetBytes));
  ASSERT_TRUE(m_reload->RequestReload());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (m_slot.Wait(nullptr).get() == held.judgedBy.get() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ScanTarget().verdict, rtshost::Verdict::kFound) << "the system's engine answers";
  held = rtshost::ScanResult();
  // The broken file may have been tried again by a check of the folder meanwhile.
  const std::string failedPrefix = "the system's signature database in " + system.string() + " did not replace";
  do {
    line = NextLine();
  } while (line.rfind(failedPrefix, 0) == 0);
  EXPECT_EQ(line.rfind("the system's signature database in " + system.string() +
                           " is in use, replacing the shipped test signatures: release 1 (purge",
                       0),
            0u)
      << line;
  EXPECT_NE(line.find("purge: every record purged"), std::string::npos) << line;
  EXPECT_EQ(m_reload->Reloads(), 1u);
  EXPECT_GE(m_reload->Failures(), 1u);

  // From now on the system's folder is the one reloaded.
  ASSERT_TRUE(m_reload->RequestReload());
  EXPECT_EQ(NextLine(), "signature release 1 unchanged: nothing reloaded");
  EXPECT_EQ(m_reload->Reloads(), 1u);
}

// A stop while a verdict of the old engine is still held ends the reload without the
// release (never a hang): the next start delivers it.
TEST_F(DatabaseReloadTest, AStopWhileAnOldVerdictIsHeldEndsWithoutTheRelease) {
  Start();
  const rtshost::ScanResult held = ScanTarget();
  const rtshost::Engine* const old = held.judgedBy.get();
  const std::string before = State();
  hosttest::WriteFile(Database() / "added.ndb", hosttest::BodySignature("Added-Signature", kTargetBytes));
  ASSERT_TRUE(m_reload->RequestReload());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (m_slot.Wait(nullptr).get() == old && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_reload->Stop();
  EXPECT_EQ(State(), before);
  EXPECT_EQ(m_reload->Reloads(), 0u);
  EXPECT_EQ(m_reload->Failures(), 1u);
  EXPECT_NE(NextLine().find("signature release 2 not delivered, the next start delivers it"), std::string::npos);
}

}  // namespace
}  // namespace onaccesstest
