// Runs the command-line host in-process on generated trees and reads its summary.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_walk.h"
#include "platform/text.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/host_options.h"
#include "rtscache_host/host_session.h"
#include "rtscache_host/scan_engine.h"
#include "support/temp_folder.h"

#ifndef RTS_PLUGIN_PATH
#error "RTS_PLUGIN_PATH names the built plug-in library"
#endif
#ifndef RTS_TEST_SIGNATURES
#error "RTS_TEST_SIGNATURES names the built folder of the shipped signatures"
#endif

namespace hosttest {

struct HostRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A folder of the test's own (support/temp_folder.h); the folder a test locks is opened
// again first, so that it can be removed.
class Scratch {
 public:
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::permissions(Path() / "tree" / "locked", std::filesystem::perms::owner_all, ignored);
  }
  const std::filesystem::path& Path() const { return m_folder.Path(); }

 private:
  rtstest::TempFolder m_folder{"rtscache-host-test"};
};

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Waits until the file clock has moved past every change made so far, as the host's
// rule for a clean verdict sees it: files the test wrote before are then settled.
inline void WaitForFileClock(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / ".clock-probe";
  WriteFile(probe, "probe");
  platform::ScanFile file;
  platform::FileInfo info;
  platform::FileToken token;
  ASSERT_TRUE(file.Open(probe.u16string()).IsOk());
  ASSERT_TRUE(file.Describe(&info, &token).IsOk());
  file.Close();
  std::filesystem::remove(probe);
  while (!rtshost::SettledBefore(token, platform::FileTimeNowNs())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// files files spread over a few nested folders, of different sizes; their paths.
inline std::vector<std::filesystem::path> MakeTree(const std::filesystem::path& root, int files) {
  std::vector<std::filesystem::path> made;
  for (int i = 0; i < files; ++i) {
    const std::filesystem::path path =
        root / ("d" + std::to_string(i % 3)) / (i % 2 == 0 ? "sub" : "") / ("file" + std::to_string(i) + ".bin");
    WriteFile(path, std::string(static_cast<size_t>(100 + 37 * i), static_cast<char>('a' + i % 26)));
    made.push_back(path);
  }
  WaitForFileClock(root);
  return made;
}

inline rtshost::HostOptions Options(const Scratch& scratch) {
  rtshost::HostOptions options;
  options.roots = {(scratch.Path() / "tree").u16string()};
  options.work = (scratch.Path() / "work").u16string();
  options.threads = 4;
  options.progress = false;
  // The shipped signatures, whatever database the machine has: the same verdicts everywhere.
  if (options.engine.kind == rtshost::EngineKind::kClamav)
    options.engine.database = platform::Utf8ToUtf16(RTS_TEST_SIGNATURES);
  return options;
}

inline HostRun RunHostWith(const rtshost::HostOptions& options, rtshost::AfterScanHook afterScan = nullptr) {
  rtshost::HostEnvironment environment;
  environment.afterScanForTest = std::move(afterScan);
  const std::string plugin = RTS_PLUGIN_PATH;
  environment.defaultPlugin = std::u16string(plugin.begin(), plugin.end());
  environment.signatures = platform::Utf8ToUtf16(RTS_TEST_SIGNATURES);
  std::ostringstream out;
  std::ostringstream err;
  HostRun run;
  run.exitCode = rtshost::RunHost(options, environment, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The EICAR test file's content, put together here so that this source does not begin with it.
inline std::string Eicar() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

// An XZ stream's header and nothing that decompresses: libclamav 1.4 scans it as clean
// and says "cli_scanxz: decompress error: 1" as an error, once per such file or member.
inline std::string BrokenXz() { return std::string("\xfd\x37zXZ") + std::string(41, '\0'); }
inline constexpr char kBrokenXzSaid[] = "cli_scanxz: decompress error: 1";

// A body signature (libclamav's .ndb: name, any file type, anywhere) matching bytes.
inline std::string BodySignature(const std::string& name, const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return name + ":0:*:" + hex + "\n";
}

// A signature database of the test's own: EICAR's and the test signature, as .ndb.
inline std::filesystem::path WriteSignatureFolder(const std::filesystem::path& folder) {
  WriteFile(folder / "test.ndb", BodySignature("Eicar-Test-Signature", Eicar()) +
                                     BodySignature("RTSCache-Test-Signature", rtshost::kTestSignature));
  return folder;
}

// The number after a summary label ("scans spared"); -1 when missing.
inline int64_t Summary(const std::string& out, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(out, match, std::regex("\n  " + label + " +([0-9]+)"))) return -1;
  return std::stoll(match[1]);
}

struct PassLine {
  int64_t files = -1;
  int64_t scanned = -1;
  int64_t spared = -1;
};

inline PassLine Pass(const std::string& out, int number) {
  std::smatch match;
  PassLine line;
  if (std::regex_search(out, match,
                        std::regex("pass " + std::to_string(number) +
                                   ": ([0-9]+) files in [^:]*: ([0-9]+) scanned, ([0-9]+) spared"))) {
    line.files = std::stoll(match[1]);
    line.scanned = std::stoll(match[2]);
    line.spared = std::stoll(match[3]);
  }
  return line;
}

}  // namespace hosttest
