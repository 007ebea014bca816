// The platform layer's files against what a local attacker or a clumsy operator plants:
// links at the names written, FIFOs, devices and folders at the names read, folders
// others can write. Every write must leave a link's target as it was; every read of
// something that is not a regular file must fail at once (a hang fails by the test's
// timeout); every folder check must read the mode bits and owners (root passes every
// permission check, so the tests look at what the code looks at).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/folder_trust.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using rtstest::Read;
using rtstest::U16;
using rtstest::Write;

// A uid that owns nothing on the machine: a foreign owner for chown.
constexpr uid_t kOtherUser = 54321;

mode_t Mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class FileSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside = root / "outside";
    inside = root / "inside";
    fs::create_directory(outside);
    fs::create_directory(inside);
    fs::permissions(inside, fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override { platform::fault::ClearAll(); }

  rtstest::TempFolder temp{"rts-safety"};
  const fs::path root = temp.Path();
  fs::path outside;  // where a planted link points
  fs::path inside;   // the folder written
};

// Every writer of the layer, on a name where a link to a file outside was planted.
TEST_F(FileSafetyTest, APlantedLinkAtAnyNameWrittenLeavesItsTargetUntouched) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& at)> write;
  };
  const std::string content = "new content";
  const std::vector<Case> cases = {
      {"whole-file replacement",
       [&](const fs::path& at) {
         EXPECT_TRUE(platform::WriteWholeFile(U16(at), content.data(), content.size(), platform::FileWriteOptions{}));
       }},
      {"new file",
       [&](const fs::path& at) {
         platform::FileWriteOptions options;
         options.createNew = true;
         EXPECT_EQ(platform::WriteWholeFile(U16(at), content.data(), content.size(), options).Code(),
                   platform::StatusCode::kExists);
       }},
      {"copy",
       [&](const fs::path& at) {
         const fs::path source = at.parent_path() / "copy-source";
         Write(source, content);
         EXPECT_TRUE(platform::CopyFile(U16(source), U16(at)));
       }},
      {"append",
       [&](const fs::path& at) {
         platform::AppendFile file;
         EXPECT_FALSE(file.Open(U16(at)));
       }},
      {"standard output",
       [&](const fs::path& at) {
         platform::StdoutRedirect redirect;
         EXPECT_FALSE(redirect.To(U16(at)));
       }},
      {"lock file",
       [&](const fs::path& at) {
         platform::FileLock lock;
         uint32_t holder = 0;
         EXPECT_EQ(lock.Acquire(U16(at), false, &holder).Code(), platform::StatusCode::kNoAccess);
       }},
  };
  for (const Case& c : cases) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dangling ? ", dangling link" : ", link to a file"));
      const fs::path victim = outside / "victim";
      fs::remove(victim);
      if (!dangling) Write(victim, "victim");
      const fs::path at = inside / "planted";
      fs::remove(at);
      fs::create_symlink(victim, at);
      c.write(at);
      EXPECT_EQ(fs::exists(victim), !dangling) << "a dangling link's target is never created";
      if (!dangling) {
        EXPECT_EQ(Read(victim), "victim");
      }
      // A replacement replaced the link itself; the other writers left it.
      EXPECT_TRUE(fs::is_symlink(at) || Read(at) == content);
    }
  }
}

TEST_F(FileSafetyTest, FilesComeOutForTheOwnerOnlyAndFoldersToo) {
  const mode_t saved = ::umask(0);  // the modes asked for, not the ones a umask leaves
  const std::string content = "x";
  const fs::path replaced = inside / "replaced";
  const fs::path created = inside / "created";
  const fs::path copied = inside / "copied";
  const fs::path appended = inside / "appended";
  const fs::path locked = inside / "locked";
  const fs::path folder = inside / "folder";
  Write(replaced, "old");
  fs::permissions(replaced, fs::perms::all, fs::perm_options::replace);
  EXPECT_EQ(platform::WriteWholeFile(U16(replaced), content.data(), 1, platform::FileWriteOptions{}).Code(),
            platform::StatusCode::kOk);
  platform::FileWriteOptions createNew;
  createNew.createNew = true;
  EXPECT_EQ(platform::WriteWholeFile(U16(created), content.data(), 1, createNew).Code(), platform::StatusCode::kOk);
  EXPECT_TRUE(platform::CopyFile(U16(replaced), U16(copied)));
  {
    platform::AppendFile file;
    EXPECT_TRUE(file.Open(U16(appended)));
  }
  {
    platform::FileLock lock;
    uint32_t holder = 0;
    EXPECT_EQ(lock.Acquire(U16(locked), false, &holder).Code(), platform::StatusCode::kOk);
  }
  EXPECT_TRUE(platform::CreateDirectory(U16(folder)));
  ::umask(saved);
  for (const fs::path& file : {replaced, created, copied, appended, locked}) EXPECT_EQ(Mode(file), 0600u) << file;
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Read(replaced), content);
}

// A replacement that does not complete leaves the target as it was and no file of its
// own behind.
TEST_F(FileSafetyTest, AFailedReplacementKeepsTheTargetAndLeavesNothingBeside) {
  const fs::path target = inside / "target";
  const std::string content(100, 'n');
  const struct {
    platform::fault::FileOp op;
    platform::StatusCode code;
  } failures[] = {{platform::fault::FileOp::kWrite, platform::StatusCode::kNoSpace},
                  {platform::fault::FileOp::kFlush, platform::StatusCode::kIoError}};
  for (const auto& failure : failures) {
    Write(target, "old");
    platform::fault::FailNext(failure.op);
    EXPECT_EQ(
        platform::WriteWholeFile(U16(target), content.data(), content.size(), platform::FileWriteOptions{}).Code(),
        failure.code);
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(inside), fs::directory_iterator()), 1);
  }
  {
    platform::FileWriter unfinished;
    ASSERT_EQ(unfinished.Open(U16(target), platform::FileWriteOptions{}).Code(), platform::StatusCode::kOk);
    ASSERT_TRUE(unfinished.Write(content.data(), content.size()));
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(inside), fs::directory_iterator()), 1);
}

// What is not a regular file at a name read is refused at once: a FIFO without a writer
// would block an ordinary open for ever, a device would give endless bytes.
TEST_F(FileSafetyTest, AFifoADeviceOrAFolderInPlaceOfAFileIsRefusedAtOnce) {
  const fs::path fifo = inside / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path device = inside / "device";
  fs::create_symlink("/dev/zero", device);
  const fs::path folder = inside / "folder";
  fs::create_directory(folder);
  struct Case {
    const char* name;
    fs::path path;
    platform::FinalLink link;
  };
  const std::vector<Case> cases = {
      {"FIFO", fifo, platform::FinalLink::kRefuse},
      {"device", "/dev/zero", platform::FinalLink::kRefuse},
      {"device through a link", device, platform::FinalLink::kFollow},
      {"/dev/null", "/dev/null", platform::FinalLink::kFollow},
      {"folder", folder, platform::FinalLink::kRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FileBytes bytes;
    const platform::Status read = platform::ReadWholeFile(U16(c.path), &bytes, c.link);
    EXPECT_EQ(read.Code(), platform::StatusCode::kNotAFile);
    EXPECT_EQ(read.Context(), U16(c.path));
  }
  platform::AppendFile log;
  EXPECT_FALSE(log.Open(U16(fifo))) << "no reader: refused, not waited for";
  platform::StdoutRedirect redirect;
  EXPECT_FALSE(redirect.To(U16(fifo)));
  platform::FileLock lock;
  uint32_t holder = 0;
  EXPECT_EQ(lock.Acquire(U16(fifo), false, &holder).Code(), platform::StatusCode::kNotAFile);
}

TEST_F(FileSafetyTest, ALinkAtANameOfOursIsNotReadButAnOperatorsLinkIs) {
  const fs::path target = outside / "target";
  Write(target, "content");
  const fs::path link = inside / "link";
  fs::create_symlink(target, link);
  platform::FileBytes bytes;
  EXPECT_EQ(platform::ReadWholeFile(U16(link), &bytes, platform::FinalLink::kRefuse).Code(),
            platform::StatusCode::kNoAccess);
  ASSERT_EQ(platform::ReadWholeFile(U16(link), &bytes, platform::FinalLink::kFollow).Code(), platform::StatusCode::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data.get()), bytes.size), "content");
}

TEST_F(FileSafetyTest, AppendingRefusesAFileOfAnotherUser) {
  const fs::path log = inside / "log";
  Write(log, "theirs");
  ASSERT_EQ(::chown(log.c_str(), kOtherUser, kOtherUser), 0) << "the test runs as root or as the file's owner";
  platform::AppendFile file;
  EXPECT_FALSE(file.Open(U16(log)));
  platform::StdoutRedirect redirect;
  EXPECT_FALSE(redirect.To(U16(log)));
  EXPECT_EQ(Read(log), "theirs");
}

// One process holds the lock at a time; the next is told its id. Two opens of the file
// in one process are two holders to flock, as two processes are.
TEST_F(FileSafetyTest, TheLockHasOneHolderWhoIsNamed) {
  const fs::path path = inside / "Cache.dat.lock";
  platform::FileLock first;
  uint32_t holder = 0;
  ASSERT_EQ(first.Acquire(U16(path), false, &holder).Code(), platform::StatusCode::kOk);
  platform::FileLock second;
  EXPECT_EQ(second.Acquire(U16(path), false, &holder).Code(), platform::StatusCode::kBusy);
  EXPECT_EQ(holder, platform::CurrentProcessId());
  first.Release();
  EXPECT_EQ(second.Acquire(U16(path), false, &holder).Code(), platform::StatusCode::kOk);
}

// The folder checks, as OpenSSH's StrictModes makes them: the folder and each above it.
TEST_F(FileSafetyTest, FolderChecksReadOwnersAndModesOfTheFolderAndEveryFolderAbove) {
  using platform::FolderTrust;
  struct Case {
    const char* name;
    std::function<void(const fs::path& parent, const fs::path& folder)> arrange;
    FolderTrust trust;
    bool above;  // the folder at fault is the parent
  };
  const auto chmod = [](const fs::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); };
  const std::vector<Case> cases = {
      {"own, 0700", [](const fs::path&, const fs::path&) {}, FolderTrust::kTrusted, false},
      {"own, 0755", [&](const fs::path&, const fs::path& f) { chmod(f, 0755); }, FolderTrust::kTrusted, false},
      {"group-writable", [&](const fs::path&, const fs::path& f) { chmod(f, 0770); }, FolderTrust::kOpenToOthers,
       false},
      {"world-writable", [&](const fs::path&, const fs::path& f) { chmod(f, 0707); }, FolderTrust::kOpenToOthers,
       false},
      {"world-writable and sticky itself", [&](const fs::path&, const fs::path& f) { chmod(f, 01777); },
       FolderTrust::kOpenToOthers, false},
      {"another user's",
       [](const fs::path&, const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0); },
       FolderTrust::kForeignOwner, false},
      {"group-writable parent", [&](const fs::path& p, const fs::path&) { chmod(p, 0775); }, FolderTrust::kOpenToOthers,
       true},
      {"sticky world-writable parent", [&](const fs::path& p, const fs::path&) { chmod(p, 01777); },
       FolderTrust::kTrusted, false},
      {"parent of another user",
       [](const fs::path& p, const fs::path&) { ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0); },
       FolderTrust::kForeignOwner, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path parent = inside / "parent";
    const fs::path folder = parent / "folder";
    fs::create_directories(folder);
    chmod(parent, 0700);
    chmod(folder, 0700);
    c.arrange(parent, folder);
    const platform::FolderTrustVerdict verdict = platform::CheckFolderTrust(U16(folder));
    EXPECT_EQ(verdict.trust, c.trust);
    if (c.trust != FolderTrust::kTrusted) {
      const fs::path atFault = c.above ? parent : folder;
      EXPECT_EQ(verdict.folder, U16(atFault));
      EXPECT_EQ(verdict.above, c.above);
      const std::string message = platform::FolderTrustMessage(verdict, "the working folder", U16(folder));
      EXPECT_NE(message.find(atFault.string()), std::string::npos) << message;
      // A folder everyone may write on purpose is not to be closed to them: a folder of
      // one's own is the fix.
      const bool shared = (Mode(atFault) & 01002) == 01002;
      if (c.trust == FolderTrust::kOpenToOthers) {
        EXPECT_EQ(message.find("chmod go-w " + atFault.string()) != std::string::npos, !shared) << message;
        EXPECT_EQ(message.find("a folder of your own") != std::string::npos, shared) << message;
      }
    }
    fs::remove_all(parent);
  }
}

// A folder's name with a line end or ESC in it is named visibly: the message stays one line
// and sends nothing to the terminal.
TEST_F(FileSafetyTest, AFolderMessageShowsControlCharactersInTheNameVisibly) {
  const fs::path folder = inside / "odd\nname\x1b[2J";
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const platform::FolderTrustVerdict verdict = platform::CheckFolderTrust(U16(folder));
  ASSERT_EQ(verdict.trust, platform::FolderTrust::kOpenToOthers);
  const std::string message = platform::FolderTrustMessage(verdict, "the working folder", U16(folder));
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
  EXPECT_NE(message.find("odd\\x0aname\\x1b[2J"), std::string::npos) << message;
  fs::remove_all(folder);
}

TEST_F(FileSafetyTest, AFolderCheckGoesThroughLinksToTheRealFolder) {
  const fs::path real = inside / "real";
  fs::create_directory(real);
  ASSERT_EQ(::chmod(real.c_str(), 0777), 0);
  const fs::path link = outside / "link";
  fs::create_symlink(real, link);
  const platform::FolderTrustVerdict verdict = platform::CheckFolderTrust(U16(link));
  EXPECT_EQ(verdict.trust, platform::FolderTrust::kOpenToOthers);
  EXPECT_EQ(verdict.folder, U16(real));
  EXPECT_EQ(platform::CheckFolderTrust(U16(inside / "missing")).trust, platform::FolderTrust::kMissing);
  Write(inside / "file", "x");
  EXPECT_EQ(platform::CheckFolderTrust(U16(inside / "file")).trust, platform::FolderTrust::kNotAFolder);
}

}  // namespace
