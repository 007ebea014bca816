// The control socket of a running host, while openers keep opening: each command
// through the client and what it does to the next opens, the peer check, and clients
// that are wrong in every way a client can be (none of which holds up an open or the
// next client).
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "onaccess/onaccess_fixture.h"
#include "platform/local_socket.h"
#include "rtscache_onaccess/control_client.h"
#include "rtscache_onaccess/control_protocol.h"

#ifndef RTS_ONACCESS_PROGRAM_PATH
#error "RTS_ONACCESS_PROGRAM_PATH names the built rtscache-onaccess"
#endif

namespace onaccesstest {
namespace {

namespace fs = std::filesystem;

// One request through the client, in-process: its exit code and its answer.
int Ctl(const std::u16string& work, const std::vector<std::string>& words, nlohmann::json* answer = nullptr) {
  std::vector<std::string> args{"--work", platform::Utf16ToUtf8(work), "--timeout", "60"};
  args.insert(args.end(), words.begin(), words.end());
  std::ostringstream out;
  std::ostringstream err;
  const int code = rtsonaccess::RunControlClient(args, out, err);
  if (answer != nullptr) *answer = nlohmann::json::parse(out.str(), nullptr, false);
  return code;
}

class OnAccessControlTest : public OnAccessTest {
 protected:
  void SetUp() override {
    OnAccessTest::SetUp();
    if (IsSkipped()) return;
    m_beforeScan = [this](const std::u16string& path) {
      std::lock_guard<std::mutex> guard(m_scannedLock);
      ++m_scanned[platform::Utf16ToUtf8(path)];
    };
  }

  void TearDown() override {
    StopOpeners();
    OnAccessTest::TearDown();
  }

  int Scans(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_scannedLock);
    return m_scanned[path];
  }

  // Eight children opening files of their own all along.
  void StartOpeners() {
    for (int i = 0; i < 8; ++i) {
      const std::string file = Path("busy-" + std::to_string(i));
      hosttest::WriteFile(file, "opened all along " + std::to_string(i));
    }
    m_openersRun = true;
    for (int i = 0; i < 8; ++i) {
      m_openers.emplace_back([this, i] {
        const std::string file = Path("busy-" + std::to_string(i));
        while (m_openersRun.load()) {
          for (const std::string& line : Probe({"read", file, "read", file})) {
            if (line != "read " + file + " ok") m_openerFailures.fetch_add(1);
          }
          m_openerRounds.fetch_add(1);
        }
      });
    }
  }

  void StopOpeners() {
    m_openersRun = false;
    for (std::thread& opener : m_openers) opener.join();
    m_openers.clear();
  }

  // Reads the file in a child; true when the open went through.
  bool Open(const std::string& file) {
    const std::vector<std::string> lines = Probe({"read", file});
    return lines.size() == 1 && lines[0] == "read " + file + " ok";
  }

  std::mutex m_scannedLock;
  std::map<std::string, int> m_scanned;  // GUARDED_BY(m_scannedLock)
  std::vector<std::thread> m_openers;
  std::atomic<bool> m_openersRun{false};
  std::atomic<int> m_openerFailures{0};
  std::atomic<int> m_openerRounds{0};
};

TEST_F(OnAccessControlTest, PurgeAndCrcDifferenceMakeTheNextOpensScansWhileOpenersRun) {
  const std::string one = Path("one");
  const std::string two = Path("two");
  hosttest::WriteFile(one, "first content");
  hosttest::WriteFile(two, "second content");
  hosttest::WaitForFileClock(m_watched);
  StartHost();
  StartOpeners();
  ASSERT_TRUE(Open(one));
  ASSERT_TRUE(Open(two));
  ASSERT_TRUE(Open(one));
  EXPECT_EQ(Scans(one), 1);  // recorded clean, then spared

  nlohmann::json answer;
  ASSERT_EQ(Ctl(m_options.host.work, {"PURGE"}, &answer), rtsonaccess::kCtlOk) << answer;
  EXPECT_EQ(answer["command"], "PURGE");
  EXPECT_NE(answer["said"].get<std::string>().find("every record purged"), std::string::npos) << answer;
  ASSERT_TRUE(Open(one));
  EXPECT_EQ(Scans(one), 2);
  ASSERT_TRUE(Open(two));
  EXPECT_EQ(Scans(two), 2);

  // Both recorded again: the CRC difference of one's content takes one alone.
  ASSERT_EQ(Ctl(m_options.host.work, {"CRCDIFF", one}, &answer), rtsonaccess::kCtlOk) << answer;
  EXPECT_NE(answer["said"].get<std::string>().find("the records of 1 file recorded with that entry removed"),
            std::string::npos)
      << answer;
  ASSERT_TRUE(Open(one));
  ASSERT_TRUE(Open(two));
  EXPECT_EQ(Scans(one), 3);
  EXPECT_EQ(Scans(two), 2);

  // The state file's keys, counted as the host counts them.
  ASSERT_EQ(Ctl(m_options.host.work, {"STATUS"}, &answer), rtsonaccess::kCtlOk) << answer;
  for (const char* key : {"scans_run", "scans_spared", "opens", "denied", "pid", "slowest_answer_us"}) {
    EXPECT_TRUE(answer.contains(key)) << key << " " << answer;
  }
  EXPECT_GE(answer["scans_run"].get<uint64_t>(), 5u);
  EXPECT_EQ(answer["pid"].get<int64_t>(), static_cast<int64_t>(platform::CurrentProcessId()));

  const struct {
    const char* command;
    int exit;
    const char* said;
  } kOthers[] = {
      {"PING", rtsonaccess::kCtlOk, "pong"},
      {"VERSION", rtsonaccess::kCtlOk, "rtscache-onaccess "},
      {"PATTERN-UPDATE", rtsonaccess::kCtlOk, "pattern update "},
      {"ROLLBACK", rtsonaccess::kCtlOk, "pattern rollback "},
      {"SAVE", rtsonaccess::kCtlOk, "cache file saved ("},
      {"DUMP", rtsonaccess::kCtlOk, "dump command 0x22d00001 -> 0x20ff0000"},
      {"RELOAD", rtsonaccess::kCtlOk, "reload requested: the signature database is read again"},
  };
  for (const auto& other : kOthers) {
    SCOPED_TRACE(other.command);
    EXPECT_EQ(Ctl(m_options.host.work, {other.command}, &answer), other.exit) << answer;
    EXPECT_NE(answer.value("said", std::string()).find(other.said), std::string::npos) << answer;
  }
  // A pattern update purges: the next open is a scan.
  ASSERT_TRUE(Open(two));
  EXPECT_EQ(Scans(two), 3);

  StopOpeners();
  EXPECT_EQ(m_openerFailures.load(), 0);
  EXPECT_GT(m_openerRounds.load(), 0);
  // STOP: answered, then the host stops as on SIGTERM.
  ASSERT_EQ(Ctl(m_options.host.work, {"STOP"}, &answer), rtsonaccess::kCtlOk) << answer;
  const std::string summary = StopHost();
  EXPECT_EQ(m_exitCode, rtsonaccess::kExitOk) << m_err.str();
  EXPECT_NE(summary.find("STOP from uid 0"), std::string::npos) << summary;
  EXPECT_FALSE(fs::exists(fs::path(m_options.host.work) / "control.sock"));
}

TEST_F(OnAccessControlTest, BadClientsGetAnErrorOrLoseTheirConnectionAndHoldUpNobody) {
  StartHost();
  StartOpeners();
  const std::u16string work = m_options.host.work;
  const auto connect = [&work] {
    platform::LocalConnection connection;
    EXPECT_TRUE(platform::ConnectLocal(work, rtsonaccess::kControlSocketName, &connection).IsOk());
    return connection;
  };
  const auto send = [](platform::LocalConnection& connection, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      size_t put = 0;
      if (!connection.Write(text.data() + sent, text.size() - sent, &put).IsOk()) return false;
      sent += put;
      if (put == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  // Everything until the host ends the connection (at most 30 s).
  const auto receive = [](platform::LocalConnection& connection) {
    std::string text;
    for (int i = 0; i < 30000; ++i) {
      char buffer[4096];
      size_t got = 0;
      bool ended = false;
      if (!connection.Read(buffer, sizeof(buffer), &got, &ended).IsOk() || ended) break;
      text.append(buffer, got);
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return text;
  };
  const auto error = [](const std::string& line) {
    const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    return json.is_object() && json.value("ok", true) == false ? json.value("error", std::string())
                                                               : "(no error) " + line;
  };

  // A flood: connections beyond those served at once are closed unread.
  std::vector<platform::LocalConnection> flood;
  for (int i = 0; i < 40; ++i) flood.push_back(connect());
  int closedAtOnce = 0;
  for (size_t i = 16; i < flood.size(); ++i) {
    if (receive(flood[i]).empty()) ++closedAtOnce;
  }
  EXPECT_GE(closedAtOnce, 1);
  // Once the flood goes, a well-formed client is served (and the openers were all along).
  // The host sees a connection end only when every copy of it is closed: a probe forked
  // meanwhile holds copies until it starts its program.
  flood.clear();
  int ping = -1;
  for (int i = 0; i < 600 && ping != rtsonaccess::kCtlOk; ++i) {
    ping = Ctl(work, {"PING"});
    if (ping != rtsonaccess::kCtlOk) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(ping, rtsonaccess::kCtlOk);

  const struct {
    const char* what;
    std::string sent;
    const char* error;
  } kLines[] = {
      {"unknown", "FROBNICATE\n", "unknown command 'FROBNICATE'"},
      {"lower case", "ping\n", "unknown command 'ping'"},
      {"argument missing", "CRCDIFF\n", "CRCDIFF needs an argument"},
      {"argument extra", "PURGE now\n", "PURGE takes no argument"},
      {"too long", std::string(rtsonaccess::kControlLineLimit + 10, 'A'), "longer than 4096 bytes"},
      {"not UTF-8", "\xff\xfe\n", "unknown command '"},
  };
  for (const auto& line : kLines) {
    SCOPED_TRACE(line.what);
    platform::LocalConnection connection = connect();
    ASSERT_TRUE(send(connection, line.sent));
    const std::string answer = receive(connection);
    EXPECT_NE(error(answer).find(line.error), std::string::npos) << answer;
  }
  // CRCDIFF of a relative name sent raw: the host does not guess its folder.
  {
    platform::LocalConnection connection = connect();
    ASSERT_TRUE(send(connection, "CRCDIFF relative/name\n"));
    const nlohmann::json answer = nlohmann::json::parse(receive(connection), nullptr, false);
    EXPECT_EQ(answer.value("ok", true), false) << answer;
    EXPECT_NE(answer.value("said", std::string()).find("needs an absolute path"), std::string::npos) << answer;
  }
  // A slow client that sends its line in pieces within the deadline is answered.
  {
    platform::LocalConnection connection = connect();
    ASSERT_TRUE(send(connection, "PI"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(send(connection, "NG\r\n"));
    EXPECT_NE(receive(connection).find("\"said\":\"pong\""), std::string::npos);
  }
  // A client gone before its answer: the host goes on.
  for (int i = 0; i < 5; ++i) {
    platform::LocalConnection connection = connect();
    ASSERT_TRUE(send(connection, "STATUS\n"));
  }
  // A silent client keeps its connection until the request deadline, and holds up
  // nobody meanwhile.
  platform::LocalConnection silent = connect();
  EXPECT_EQ(Ctl(work, {"PING"}), rtsonaccess::kCtlOk);
  const std::string silentAnswer = receive(silent);
  EXPECT_NE(error(silentAnswer).find("no request line within"), std::string::npos) << silentAnswer;

  StopOpeners();
  EXPECT_EQ(m_openerFailures.load(), 0);
  EXPECT_EQ(Ctl(work, {"PING"}), rtsonaccess::kCtlOk);
  StopHost();
  EXPECT_EQ(m_exitCode, rtsonaccess::kExitOk) << m_err.str();
}

TEST_F(OnAccessControlTest, APeerOfAnotherUserIsRefusedAndCounted) {
  const char* setpriv = "/usr/bin/setpriv";
  if (!fs::exists(setpriv)) GTEST_SKIP() << "setpriv is not installed: no way to connect as another user";
  StartHost();
  // User 65534 with the right to pass the folders' modes, so that only the host's own
  // check stands between it and the commands.
  const fs::path said = m_scratch.Path() / "other-user.txt";
  const std::string command = std::string(setpriv) +
                              " --reuid=65534 --regid=65534 --clear-groups --inh-caps=+dac_override"
                              " --ambient-caps=+dac_override '" +
                              RTS_ONACCESS_PROGRAM_PATH + "' ctl --work '" +
                              platform::Utf16ToUtf8(m_options.host.work) + "' STOP > '" + said.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), rtsonaccess::kCtlRefused) << ReadAll(said);
  EXPECT_NE(ReadAll(said).find("not permitted"), std::string::npos) << ReadAll(said);
  // Still running: the refused STOP did nothing.
  EXPECT_EQ(Ctl(m_options.host.work, {"PING"}), rtsonaccess::kCtlOk);
  const std::string summary = StopHost();
  EXPECT_NE(summary.find("control socket: refused uid 65534"), std::string::npos) << summary;
}

TEST_F(OnAccessControlTest, TheClientSaysWhenNoHostListens) {
  nlohmann::json answer;
  const std::u16string work = (m_scratch.Path() / "nobody").u16string();
  fs::create_directories(m_scratch.Path() / "nobody");
  EXPECT_EQ(Ctl(work, {"PING"}, &answer), rtsonaccess::kCtlNoHost);
  EXPECT_EQ(Ctl(work, {"NOPE"}, &answer), rtsonaccess::kCtlUsage);
  EXPECT_EQ(Ctl(work, {}, &answer), rtsonaccess::kCtlUsage);
}

// The program: SAVE, then SIGKILL (no save of its own), then a restart: what was
// recorded before the save is spared, what came after is scanned.
TEST_F(OnAccessControlTest, WhatASaveRecordedSurvivesAKill) {
  const std::string before = Path("before");
  const std::string after = Path("after");
  hosttest::WriteFile(before, "recorded before the save");
  hosttest::WriteFile(after, "recorded after the save");
  hosttest::WaitForFileClock(m_watched);
  const fs::path work = m_scratch.Path() / "program-work";
  const fs::path ready = m_scratch.Path() / "ready";
  const auto start = [&] {
    fs::remove(ready);
    const platform::ProcessId host = platform::StartProcess(
        RTS_ONACCESS_PROGRAM_PATH, {"--no-progress", "--save-minutes", "0", "--work", work.string(), "--ready-file",
                                    ready.string(), m_watched.string()});
    for (int i = 0; i < 3000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return host;
  };
  const auto counts = [&work] {
    nlohmann::json answer;
    EXPECT_EQ(Ctl(work.u16string(), {"STATUS"}, &answer), rtsonaccess::kCtlOk) << answer;
    return std::make_pair(answer.value("scans_run", uint64_t{99}), answer.value("scans_spared", uint64_t{99}));
  };
  platform::ProcessId host = start();
  ASSERT_TRUE(fs::exists(ready));
  ASSERT_TRUE(Open(before));
  ASSERT_EQ(Ctl(work.u16string(), {"SAVE"}), rtsonaccess::kCtlOk);
  ASSERT_TRUE(Open(after));
  EXPECT_EQ(counts(), std::make_pair(uint64_t{2}, uint64_t{0}));
  ASSERT_TRUE(platform::KillProcess(host));
  platform::WaitProcess(host, nullptr);

  // Its socket is left behind; the next host replaces it.
  EXPECT_TRUE(fs::exists(work / "control.sock"));
  host = start();
  ASSERT_TRUE(fs::exists(ready));
  ASSERT_TRUE(Open(before));
  EXPECT_EQ(counts(), std::make_pair(uint64_t{0}, uint64_t{1}));
  ASSERT_TRUE(Open(after));
  EXPECT_EQ(counts(), std::make_pair(uint64_t{1}, uint64_t{1}));
  ASSERT_TRUE(platform::AskProcessToStop(host));
  int exitCode = -1;
  ASSERT_TRUE(platform::WaitProcess(host, &exitCode));
  EXPECT_EQ(exitCode, rtsonaccess::kExitOk);
}

}  // namespace
}  // namespace onaccesstest
