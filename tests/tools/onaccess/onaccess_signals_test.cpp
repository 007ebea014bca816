// The built program under every signal that would end a process by default: the stop
// signals end it with its saves, the steering ones are done and it goes on answering,
// the rest are ignored. Only SIGKILL (and SIGSTOP, which does not end it) bypass it.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "onaccess/onaccess_fixture.h"

#ifndef RTS_ONACCESS_PROGRAM_PATH
#error "RTS_ONACCESS_PROGRAM_PATH names the built rtscache-onaccess"
#endif

namespace onaccesstest {
namespace {

namespace fs = std::filesystem;

// Waits up to 30 s for the file to hold text; the file's content at the end.
bool WaitForText(const fs::path& file, const std::string& text, std::string* content = nullptr) {
  std::string seen;
  for (int i = 0; i < 3000; ++i) {
    seen = ReadAll(file);
    if (seen.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (content != nullptr) *content = seen;
  return seen.find(text) != std::string::npos;
}

class OnAccessSignalsTest : public OnAccessTest {
 protected:
  // Starts the program with its output in a file; returns once it watches the folder.
  void StartProgram(const std::vector<std::string>& extra = {}) {
    m_work = m_scratch.Path() / "program-work";
    m_output = m_scratch.Path() / ("output-" + std::to_string(m_runs++) + ".txt");
    const fs::path ready = m_scratch.Path() / "ready";
    fs::remove(ready);
    std::string command = "ulimit -c 0; exec '" + std::string(RTS_ONACCESS_PROGRAM_PATH) + "' --no-progress --work '" +
                          m_work.string() + "' --ready-file '" + ready.string() + "'";
    for (const std::string& argument : extra) command += " '" + argument + "'";
    command += " '" + m_watched.string() + "' > '" + m_output.string() + "' 2>&1";
    m_program = platform::StartProcess("/bin/sh", {"-c", command});
    ASSERT_NE(m_program, platform::kNoProcess);
    ASSERT_TRUE(WaitForText(ready, "watching")) << ReadAll(m_output);
  }

  void Signal(int number) { ASSERT_EQ(::kill(static_cast<pid_t>(m_program), number), 0); }

  // The exit code, or -1 when a signal ended it.
  int WaitForExit() {
    int exitCode = -1;
    if (!platform::WaitProcess(m_program, &exitCode)) exitCode = -1;
    m_program = platform::kNoProcess;
    return exitCode;
  }

  void TearDown() override {
    if (m_program != platform::kNoProcess) {
      platform::KillProcess(m_program);
      platform::WaitProcess(m_program, nullptr);
    }
    OnAccessTest::TearDown();
  }

  fs::path CacheFile() const { return m_work / "install" / "backup" / "30004" / "Cache.dat"; }

  fs::path m_work;
  fs::path m_output;
  platform::ProcessId m_program = platform::kNoProcess;
  int m_runs = 0;
};

TEST_F(OnAccessSignalsTest, EachStopSignalEndsTheProgramWithItsSaves) {
  const std::string file = Path("kept");
  hosttest::WriteFile(file, "recorded clean");
  hosttest::WaitForFileClock(m_watched);
  const struct {
    int number;
    const char* name;
  } kStops[] = {
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}, {SIGPWR, "SIGPWR"}, {SIGXCPU, "SIGXCPU"}};
  for (const auto& stop : kStops) {
    SCOPED_TRACE(stop.name);
    fs::remove(CacheFile());
    StartProgram();
    for (const std::string& line : Probe({"read", file})) EXPECT_EQ(line, "read " + file + " ok");
    Signal(stop.number);
    EXPECT_EQ(WaitForExit(), rtsonaccess::kExitOk) << ReadAll(m_output);
    const std::string said = ReadAll(m_output);
    EXPECT_NE(said.find(std::string(stop.name) + ": stopping"), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(CacheFile()));
    EXPECT_NE(said.find("  change index         1 files, saved"), std::string::npos) << said;
  }
}

TEST_F(OnAccessSignalsTest, SteeringAndStraySignalsLeaveTheProgramAnswering) {
  const std::string file = Path("kept");
  hosttest::WriteFile(file, "recorded clean");
  // A state file that only SIGUSR1 rewrites within the test.
  StartProgram({"--state-seconds", "3600"});
  const fs::path state = m_work / "onaccess-state.json";
  ASSERT_TRUE(fs::exists(state));
  fs::remove(state);
  const struct {
    int number;
    std::string said;  // what the program logs for it; empty: nothing (ignored outright)
  } kSignals[] = {
      {SIGUSR1, "state written to " + state.string() + ": "},
      {SIGUSR2, "reload: reload requested"},
      {SIGHUP, "SIGHUP: log file " + (m_work / "plugin.log").string() + " reopened"},
      {SIGALRM, "SIGALRM ignored"},
      {SIGTSTP, "SIGTSTP ignored"},
      {SIGVTALRM, "signal " + std::to_string(SIGVTALRM) + " ignored"},
      {SIGRTMIN + 1, "signal " + std::to_string(SIGRTMIN + 1) + " ignored"},
      {SIGPIPE, ""},
      {SIGXFSZ, ""},
  };
  for (const auto& signal : kSignals) {
    SCOPED_TRACE(signal.number);
    Signal(signal.number);
    std::string said;
    if (!signal.said.empty()) {
      EXPECT_TRUE(WaitForText(m_output, signal.said, &said)) << said;
    }
    // Still there, and still answering.
    EXPECT_TRUE(platform::ProcessRunning(static_cast<uint32_t>(m_program)));
    for (const std::string& line : Probe({"read", file})) EXPECT_EQ(line, "read " + file + " ok");
  }
  EXPECT_TRUE(fs::exists(state));
  Signal(SIGTERM);
  EXPECT_EQ(WaitForExit(), rtsonaccess::kExitOk) << ReadAll(m_output);
}

TEST_F(OnAccessSignalsTest, HangUpAppliesTheSettingsThatChangeWhileRunningAndNamesTheOthers) {
  StartProgram({"--log-level", "2"});
  const fs::path settings = m_work / "settings.ini";
  const fs::path log = m_work / "plugin.log";
  ASSERT_TRUE(fs::exists(settings));
  // logrotate's way: the file moved away, then the signal.
  fs::rename(log, m_work / "plugin.log.1");
  std::string text = ReadAll(settings);
  text =
      std::regex_replace(text, std::regex("\nwrite_exception_threshold *= *[0-9]+"), "\nwrite_exception_threshold = 9");
  text = std::regex_replace(text, std::regex("\nbucket_depth *= *[0-9]+"), "\nbucket_depth = 60");
  std::ofstream(settings, std::ios::trunc) << text;
  Signal(SIGHUP);
  std::string said;
  EXPECT_TRUE(WaitForText(m_output, "settings applied: write_exception_threshold", &said)) << said;
  EXPECT_NE(said.find("bucket_depth changed in the file: applied at the next start only"), std::string::npos) << said;
  // The plug-in's record of the change went to a new file at the old name.
  EXPECT_TRUE(WaitForText(log, "FILE_WRITE_EXCEPTION_THRESHOLD: 0x9", &said)) << said;
  EXPECT_EQ(ReadAll(m_work / "plugin.log.1").find("SystemConfigChange"), std::string::npos);

  // A broken file is refused whole: the line is named and nothing changes.
  std::ofstream(settings, std::ios::app) << "no_such_setting = 1\n";
  Signal(SIGHUP);
  EXPECT_TRUE(WaitForText(m_output, "settings kept: " + settings.string() + ":", &said)) << said;
  EXPECT_TRUE(platform::ProcessRunning(static_cast<uint32_t>(m_program)));
  Signal(SIGTERM);
  EXPECT_EQ(WaitForExit(), rtsonaccess::kExitOk) << ReadAll(m_output);
}

// A fault ends the program by its own signal (no save of a cache it cannot trust), and
// the opens after it go through.
TEST_F(OnAccessSignalsTest, AFaultEndsTheProgramByItsSignal) {
  const std::string file = Path("kept");
  hosttest::WriteFile(file, "recorded clean");
  for (const int fault : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(fault);
    // No core file: the test's folder is no place for one.
    StartProgram();
    for (const std::string& line : Probe({"read", file})) EXPECT_EQ(line, "read " + file + " ok");
    Signal(fault);
    EXPECT_EQ(WaitForExit(), -1) << ReadAll(m_output);
    for (const std::string& line : Probe({"read", file})) EXPECT_EQ(line, "read " + file + " ok");
  }
}

// For the journal: every record on standard error after its level prefix, the plug-in's
// at its own level mapped (its routine level 3 a notice, never an error), and no log
// file of the host's own.
TEST_F(OnAccessSignalsTest, ForTheJournalEveryRecordCarriesItsLevelAndNoFileIsWritten) {
  const std::string file = Path("kept");
  hosttest::WriteFile(file, "recorded clean");
  m_work = m_scratch.Path() / "program-work";
  const fs::path out = m_scratch.Path() / "journal-out.txt";
  const fs::path journal = m_scratch.Path() / "journal.txt";
  const fs::path ready = m_scratch.Path() / "ready";
  const std::string command = "exec '" + std::string(RTS_ONACCESS_PROGRAM_PATH) +
                              "' --no-progress --log-target journal --work '" + m_work.string() + "' --ready-file '" +
                              ready.string() + "' '" + m_watched.string() + "' > '" + out.string() + "' 2> '" +
                              journal.string() + "'";
  m_program = platform::StartProcess("/bin/sh", {"-c", command});
  ASSERT_NE(m_program, platform::kNoProcess);
  ASSERT_TRUE(WaitForText(ready, "watching")) << ReadAll(journal);
  for (const std::string& line : Probe({"read", file})) EXPECT_EQ(line, "read " + file + " ok");
  Signal(SIGHUP);
  std::string said;
  ASSERT_TRUE(WaitForText(journal, "<6>SIGHUP: no log file of its own (the journal)", &said)) << said;
  Signal(SIGTERM);
  EXPECT_EQ(WaitForExit(), rtsonaccess::kExitOk) << ReadAll(journal);
  said = ReadAll(journal);
  for (const char* expected : {"<6>started (pid ", "<6>SIGTERM: stopping", "<6>stopped after ",
                               // The plug-in's level 3 on a first run: no cache file yet.
                               "<5>L3 [Plugin Realtime Cache] rtsCacheUtil:"}) {
    EXPECT_NE(said.find(expected), std::string::npos) << expected << "\n" << said;
  }
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, std::regex("<[3-7]>.+"))) << line;
    EXPECT_EQ(line.rfind("<3>", 0), std::string::npos) << "an error on a sound run: " << line;
  }
  EXPECT_FALSE(fs::exists(m_work / "plugin.log"));
}

}  // namespace
}  // namespace onaccesstest
