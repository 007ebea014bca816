// The scan engines behind both hosts: libclamav judging the opened file with signature
// files the test writes, its limits reported as such, a database that does not load,
// and the slot that loads an engine in the background and lets a newer one take over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/host_test_support.h"
#include "rtscache_host/clamav_engine.h"
#include "rtscache_host/engine_options.h"
#include "rtscache_host/engine_slot.h"
#include "rtscache_host/host_options.h"
#include "rtscache_host/scan_engine.h"

namespace hosttest {
namespace {

// Opens the file anew for each scan and hands the engine the open file, not its path. A failed
// open is recorded as a test failure, but the scan still runs, since ASSERT cannot be used in a
// function that returns a value.
rtshost::ScanResult ScanWith(rtshost::ScanEngine& engine, const std::filesystem::path& path) {
  platform::ScanFile file;
  EXPECT_TRUE(file.Open(path.u16string()).IsOk()) << path;
  return engine.Scan(file);
}

// One scan and what must come of it. The verdict and clean are separate: the same kLimit verdict
// counts as clean or not depending on the policy.
struct JudgeCase {
  const char* what;
  std::string content;
  // Without a value the limit is left unset in the settings.
  std::optional<uint64_t> maxFileSize;
  rtshost::ScanPolicy policy;
  rtshost::Verdict verdict;
  // Compared as a prefix, so a name may go on after it. An empty prefix matches any name.
  const char* namePrefix;
  bool clean;
};

TEST(ClamavEngine, JudgesTheOpenedFileAndNamesWhatItFoundOrTheLimitItReached) {
  if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
  Scratch scratch;
  const std::filesystem::path database = WriteSignatureFolder(scratch.Path() / "db");
  // 2097169 bytes: above the 1 MiB limit of two cases and below the 4 MiB limit of the last, so
  // one content shows both sides.
  const std::string large(2 * 1024 * 1024 + 17, 'x');
  // The two values of a policy are limitIsClean and errorIsClean, in that order, so {true, false}
  // stands for --limit-is-clean alone.
  const JudgeCase cases[] = {
      {"EICAR", Eicar() + "\n", std::nullopt, {}, rtshost::Verdict::kFound, "Eicar-Test-Signature", false},
      {"the test signature mid-file",
       "head " + std::string(rtshost::kTestSignature) + " tail",
       std::nullopt,
       {},
       rtshost::Verdict::kFound,
       "RTSCache-Test-Signature",
       false},
      {"a clean file", "nothing here\n", std::nullopt, {}, rtshost::Verdict::kClean, "", true},
      {"an empty file", "", std::nullopt, {}, rtshost::Verdict::kClean, "", true},
      {"larger than --max-filesize",
       large,
       1024 * 1024,
       {},
       rtshost::Verdict::kLimit,
       "Heuristics.Limits.Exceeded.MaxFileSize",
       false},
      {"larger, with --limit-is-clean",
       large,
       1024 * 1024,
       {true, false},
       rtshost::Verdict::kLimit,
       "Heuristics.Limits.Exceeded.MaxFileSize",
       true},
      {"within the limit", large, 4 * 1024 * 1024, {}, rtshost::Verdict::kClean, "", true},
  };
  // The size limit is part of the settings an engine is loaded with, so each case loads an engine
  // of its own.
  for (const JudgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    rtshost::ClamavSettings settings;
    settings.database = database.string();
    settings.maxFileSize = c.maxFileSize;
    rtshost::ClamavInfo info;
    std::string error;
    // The load runs to its end here, before the slot exists, so info and error are already filled
    // in when the next lines use them.
    rtshost::EngineSlot slot(rtshost::LoadClamav(settings, &info, &error));
    ASSERT_TRUE(slot.Wait(nullptr)) << error;
    // The two signatures are the ones WriteSignatureFolder put there, so nothing from another
    // database was loaded along with them.
    EXPECT_EQ(info.signatures, 2u);
    const std::filesystem::path file = scratch.Path() / "file";
    WriteFile(file, c.content);
    rtshost::ScanEngine engine(slot, c.policy);
    const rtshost::ScanResult result = ScanWith(engine, file);
    ASSERT_TRUE(result.readable);
    EXPECT_EQ(result.verdict, c.verdict) << result.name;
    EXPECT_EQ(result.name.compare(0, std::strlen(c.namePrefix), c.namePrefix), 0) << result.name;
    EXPECT_EQ(result.clean, c.clean);
    // A size limit is reached again by every scan of the same content; nothing else here.
    EXPECT_EQ(result.repeatable, c.verdict == rtshost::Verdict::kLimit);
    // The CRC entries are the content's whichever engine judged it.
    rtshost::ScanEngine standIn;
    const rtshost::ScanResult hashed = ScanWith(standIn, file);
    EXPECT_EQ(result.entryCount, hashed.entryCount);
    EXPECT_EQ(std::memcmp(result.entries, hashed.entries, sizeof(result.entries)), 0);
    EXPECT_EQ(result.bytes, c.content.size());
  }
}

// What libclamav says on a scan goes to the host that takes it, with nothing written on
// standard error by the scanning thread; without one (rtscache-host) it is written there
// as libclamav writes it.
TEST(ClamavEngine, ItsMessagesOnAScanGoToTheHostThatTakesThemOrToStandardError) {
  // A build without libclamav skips the test, as there would be no messages to route.
  if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
  Scratch scratch;
  rtshost::ClamavSettings settings;
  settings.database = WriteSignatureFolder(scratch.Path() / "db").string();
  std::string error;
  rtshost::EngineSlot slot(rtshost::LoadClamav(settings, nullptr, &error));
  ASSERT_TRUE(slot.Wait(nullptr)) << error;
  const std::filesystem::path file = scratch.Path() / "broken.xz";
  WriteFile(file, BrokenXz());

  // Keeps the messages in the order they come. The text is copied into a string because a
  // string_view does not own what it points to.
  struct Taken final : rtshost::EngineMessages {
    void Said(Severity severity, std::string_view text) override { said.emplace_back(severity, std::string(text)); }
    std::vector<std::pair<Severity, std::string>> said;
  } taken;
  rtshost::ScanEngine engine(slot, {});
  // Has to come before the scan. The receiver is set on this engine object and not on the slot,
  // which the second half of the test relies on.
  engine.SendMessagesTo(&taken);
  // Captures around the scan alone, so output from the load or from writing the file cannot get
  // into the comparison.
  testing::internal::CaptureStderr();
  const rtshost::ScanResult result = ScanWith(engine, file);
  const std::string direct = testing::internal::GetCapturedStderr();
  // The damaged archive leads to an error message but not to an error verdict.
  EXPECT_EQ(result.verdict, rtshost::Verdict::kClean) << result.name;
  // ASSERT, because the next lines read the first element.
  ASSERT_EQ(taken.said.size(), 1u);
  EXPECT_EQ(taken.said[0].first, rtshost::EngineMessages::Severity::kError);
  EXPECT_EQ(taken.said[0].second, kBrokenXzSaid) << "the text alone: no prefix, no line end";
  EXPECT_EQ(direct, "");

  // A second engine on the same slot, this time with no receiver, so the same message now carries
  // libclamav's prefix and a line end.
  rtshost::ScanEngine toStandardError(slot, {});
  testing::internal::CaptureStderr();
  ScanWith(toStandardError, file);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("LibClamAV Error: ") + kBrokenXzSaid + "\n");
  // Still the one message of the first scan: the receiver of one engine hears nothing of another's
  // scans.
  EXPECT_EQ(taken.said.size(), 1u);
}

TEST(ClamavEngine, ADatabaseThatDoesNotLoadIsNamedAndNoScanCountsClean) {
  if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
  Scratch scratch;
  const std::filesystem::path broken = scratch.Path() / "broken";
  WriteFile(broken / "bad.ndb", "not a signature line\n");
  const std::filesystem::path empty = scratch.Path() / "empty";
  std::filesystem::create_directories(empty);
  // Three ways to fail: a path that does not exist, a file with a line that is no signature, and a
  // folder with nothing in it.
  for (const std::filesystem::path& database : {scratch.Path() / "missing", broken, empty}) {
    SCOPED_TRACE(database.string());
    rtshost::ClamavSettings settings;
    settings.database = database.string();
    std::string error;
    EXPECT_EQ(rtshost::LoadClamav(settings, nullptr, &error), nullptr);
    EXPECT_NE(error.find(database.string()), std::string::npos) << error;

    rtshost::EngineSlot slot;
    // The settings are captured by value, so the loading thread has its own copy and does not
    // depend on a variable of this loop.
    slot.StartLoading([settings](std::string* why) { return rtshost::LoadClamav(settings, nullptr, why); });
    const std::filesystem::path file = scratch.Path() / "file";
    // The content is one that a loaded engine would find, so a clean answer could come from
    // nothing but the policy.
    WriteFile(file, Eicar());
    // Both engines use the one slot whose load failed; just the policy differs. The verdict stays
    // kError in both cases and the flag decides clean alone.
    for (const bool errorIsClean : {false, true}) {
      rtshost::ScanEngine engine(slot, rtshost::ScanPolicy{false, errorIsClean});
      const rtshost::ScanResult result = ScanWith(engine, file);
      EXPECT_EQ(result.verdict, rtshost::Verdict::kError);
      // The reason the load gave is passed on as the result's name, so the operator sees which
      // database is meant.
      EXPECT_NE(result.name.find(database.string()), std::string::npos) << result.name;
      EXPECT_EQ(result.clean, errorIsClean) << "an error is clean only when the operator says so";
    }
  }
}

// An engine that answers clean and tells when it is gone.
class CountingEngine final : public rtshost::Engine {
 public:
  rtshost::EngineAnswer Judge(const platform::ScanFile&, const rtshost::ContentSeen&,
                              rtshost::EngineMessages*) const override {
    // A default answer, without a look at the file. The slot tests compare which engine object
    // they get, not what it says.
    return {};
  }
};

TEST(EngineSlot, AScanWaitsForTheLoadAndKeepsItsEngineWhileANewerOneTakesThePlace) {
  std::promise<void> release;
  // A shared_future can be copied into the lambda, which a plain future cannot. The load then
  // blocks until the test sets the promise, so the test decides when it ends.
  std::shared_future<void> released = release.get_future().share();
  rtshost::EngineSlot slot;
  slot.StartLoading([released](std::string*) -> std::shared_ptr<const rtshost::Engine> {
    released.wait();
    return std::make_shared<CountingEngine>();
  });
  EXPECT_FALSE(slot.Done());
  // launch::async forces a thread of its own. A deferred call would not start by itself, and
  // wait_for would report deferred instead of timeout.
  std::future<std::shared_ptr<const rtshost::Engine>> waiting =
      std::async(std::launch::async, [&slot] { return slot.Wait(nullptr); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "a scan does not go ahead before the engine is loaded";
  // Lets the load finish, which in turn lets the waiting scan get its engine.
  release.set_value();
  const std::shared_ptr<const rtshost::Engine> first = waiting.get();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(slot.Done());

  // A weak pointer watches the engine without keeping it alive, so after the replacement it is
  // first that does so, just as a running scan would.
  const std::weak_ptr<const rtshost::Engine> held = first;
  slot.Replace(std::make_shared<CountingEngine>());
  EXPECT_NE(slot.Wait(nullptr), first) << "new scans take the new engine";
  EXPECT_FALSE(held.expired()) << "a scan that holds the old one keeps it";
}

TEST(EngineSlot, ARunThatNeedsNoScanEndsWithoutWaitingForTheLoad) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The build that checks leaks waits for the load at the slot's end, by design.
  if (!rtshost::EngineSlot::JoinsLoads()) {
    const auto start = std::chrono::steady_clock::now();
    {
      rtshost::EngineSlot slot;
      // The lambda holds its own copy of the future and nothing of the slot, so it can go on
      // waiting after the slot is gone.
      slot.StartLoading([released](std::string*) -> std::shared_ptr<const rtshost::Engine> {
        released.wait();
        return std::make_shared<CountingEngine>();
      });
      EXPECT_FALSE(slot.Done());
    }
    // Measured after the block, so the slot's destructor is included. The load is still blocked at
    // this point, so a destructor that waited for it would not return at all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the slot went without the load";
  }
  release.set_value();  // the loading thread ends on its own, writing to what it keeps

  // A newer engine put in place while a load runs is not overwritten by that load.
  std::promise<void> second;
  std::shared_future<void> secondReleased = second.get_future().share();
  rtshost::EngineSlot slot;
  // Tells the test that the load has been let go and is about to return. It is captured by
  // reference, so the test has to wait for it before it leaves.
  std::promise<void> finished;
  std::future<void> loadEnded = finished.get_future();
  slot.StartLoading([secondReleased, &finished](std::string*) -> std::shared_ptr<const rtshost::Engine> {
    secondReleased.wait();
    finished.set_value();
    return std::make_shared<CountingEngine>();
  });
  const std::shared_ptr<const rtshost::Engine> newer = std::make_shared<CountingEngine>();
  // Comes before the load is released, so the order is certain: the newer engine is in place first
  // and the older load ends after it.
  slot.Replace(newer);
  second.set_value();
  loadEnded.wait();
  // The promise is set inside the loading function, before it returns its engine. The pause gives
  // the thread time to hand that engine to the slot, the moment at which it could overwrite the
  // newer one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(slot.Wait(nullptr), newer);
}

TEST(EngineStart, WithoutADatabaseInLibclamavsFolderTheShippedSignaturesLoadAndSaySo) {
  if (!rtshost::ClamavAvailable()) GTEST_SKIP() << "this build has no libclamav";
  // With signatures in the default folder the fallback would not come into play, so the test is
  // skipped on such a machine.
  if (rtshost::ClamavCountSignatures(rtshost::ClamavDefaultDatabase()) != 0) {
    GTEST_SKIP() << rtshost::ClamavDefaultDatabase() << " holds a database";
  }
  Scratch scratch;
  rtshost::EngineOptions options;
  options.kind = rtshost::EngineKind::kClamav;
  rtshost::EngineSlot slot;
  rtshost::EngineStart start;
  start.Start(options, platform::Utf8ToUtf16(RTS_TEST_SIGNATURES), &slot);
  // Notice and Description are read right after Start, before anything here has waited for the
  // load.
  EXPECT_NE(start.Notice().find("only the shipped test signatures"), std::string::npos) << start.Notice();
  EXPECT_NE(start.Description().find(RTS_TEST_SIGNATURES), std::string::npos) << start.Description();
  const std::filesystem::path file = scratch.Path() / "eicar.com";
  WriteFile(file, Eicar());
  rtshost::ScanEngine engine(slot, {});
  // The scan waits for the load to end, so the summary after it can give the number of signatures.
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(ScanWith(engine, file).name.rfind("Eicar-Test-Signature", 0), 0u);
  EXPECT_NE(start.Summary(slot).find("2 signatures"), std::string::npos) << start.Summary(slot);

  // A database named with -d is loaded as named: no fallback, no notice.
  options.database = (scratch.Path() / "none").u16string();
  rtshost::EngineSlot named;
  rtshost::EngineStart namedStart;
  namedStart.Start(options, platform::Utf8ToUtf16(RTS_TEST_SIGNATURES), &named);
  EXPECT_TRUE(namedStart.Notice().empty());
  // The result is not needed. The wait makes sure the load has ended, so that the summary tells of
  // its failure and not of a load still running.
  named.Wait(nullptr);
  EXPECT_NE(namedStart.Summary(named).find("NOT LOADED"), std::string::npos) << namedStart.Summary(named);
}

TEST(EngineOptions, TakeClamscansNamesAndRefuseBadValuesInTheirOwnWords) {
  rtshost::HostOptions options;
  std::string error;
  // Mixes the forms on purpose: the short -d, a value as the next argument, a value after "=" and
  // switches without a value.
  ASSERT_TRUE(rtshost::ParseHostOptions(
      {"--engine", "hash", "-d", "/srv/db", "--max-filesize", "25M", "--max-scansize", "4096", "--max-files", "010",
       "--max-recursion=3", "--clamav-cache", "--tempdir", "/dev/shm", "--limit-is-clean"},
      &options, &error))
      << error;
  EXPECT_EQ(options.engine.kind, rtshost::EngineKind::kHash);
  EXPECT_EQ(options.engine.database, u"/srv/db");
  // 25M means 25 * 2^20 = 26214400 bytes, while the plain 4096 below is taken as bytes.
  EXPECT_EQ(options.engine.maxFileSize, 25u << 20);
  EXPECT_EQ(options.engine.maxScanSize, 4096u);
  // "010" is read as decimal ten; read as octal it would be 8.
  EXPECT_EQ(options.engine.maxFiles, 10u);
  EXPECT_EQ(options.engine.maxRecursion, 3u);
  EXPECT_FALSE(options.engine.maxScanTimeMs.has_value()) << "unset: libclamav's default";
  EXPECT_TRUE(options.engine.engineCache);
  EXPECT_EQ(options.engine.tempFolder, u"/dev/shm");
  EXPECT_TRUE(options.engine.policy.limitIsClean);
  EXPECT_FALSE(options.engine.policy.errorIsClean);

  // A fresh object, so that nothing from the command line above can pass for a default.
  rtshost::HostOptions defaults;
  ASSERT_TRUE(rtshost::ParseHostOptions({}, &defaults, &error)) << error;
  EXPECT_EQ(defaults.engine.kind,
            rtshost::ClamavAvailable() ? rtshost::EngineKind::kClamav : rtshost::EngineKind::kHash);
  EXPECT_FALSE(defaults.engine.engineCache) << "libclamav's own cache is off by default";

  // An unknown engine, an unknown size suffix, a negative size, a word for a number and an empty
  // path. Each entry is one option and its value, which the loop relies on when it prints args[1].
  const std::vector<std::vector<std::string>> refused = {{"--engine", "other"},
                                                         {"--max-filesize", "25X"},
                                                         {"--max-filesize", "-1"},
                                                         {"--max-files", "many"},
                                                         {"--database", ""}};
  for (const std::vector<std::string>& args : refused) {
    EXPECT_FALSE(rtshost::ParseHostOptions(args, &options, &error)) << args[0] << " " << args[1];
    // The message has to contain the option as it was typed, so the user can see which argument
    // was refused.
    EXPECT_NE(error.find(args[0]), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace hosttest
