// What is planted on the way to our files: a link at a folder beneath the folder a
// process keeps its files in (base/confined_path.h), and a hard link at a name that is
// appended to or locked. Every writer must leave the planted link's target as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/confined_path.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/file_walk.h"
#include "platform/folder_trust.h"
#include "platform/text.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using rtstest::Read;
using rtstest::U16;
using rtstest::Write;

size_t EntriesIn(const fs::path& folder) {
  size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) ++count;
  return count;
}

class PlantedNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(work);
    fs::create_directory(victim);
    Write(victim / "file", "victim");
    // Everything the target holds, whatever the level the link stands for.
    for (const char* level : {"a", "a/b", "a/b/c"}) fs::create_directories(victim / level);
    Write(victim / "a" / "file", "victim");
    Write(victim / "a/b" / "file", "victim");
    Write(victim / "a/b/c" / "file", "victim");
    base::AddConfinedRoot(U16(work));
  }
  void TearDown() override { base::ClearConfinedRoots(); }

  rtstest::TempFolder temp{"rts-planted"};
  const fs::path work = temp.Path() / "work";      // the confined root
  const fs::path victim = temp.Path() / "victim";  // where a planted link points
};

// Each writer (and a reader of a name of ours) on work/a/b/c/file, with a link planted in
// place of one of the folders on the way.
TEST_F(PlantedNamesTest, ALinkAtAnyFolderBeneathTheRootIsNeverFollowed) {
  struct Writer {
    const char* name;
    std::function<bool(const fs::path& file)> write;  // true when it succeeded
  };
  const std::string content = "new content";
  const std::vector<Writer> writers = {
      {"whole-file replacement",
       [&](const fs::path& f) {
         return platform::WriteWholeFile(U16(f), content.data(), content.size(), platform::FileWriteOptions{}).IsOk();
       }},
      {"new file",
       [&](const fs::path& f) {
         platform::FileWriteOptions options;
         options.createNew = true;
         return platform::WriteWholeFile(U16(f), content.data(), content.size(), options).IsOk();
       }},
      {"append",
       [&](const fs::path& f) {
         platform::AppendFile file;
         return file.Open(U16(f)).IsOk() && file.Append(content.data(), content.size());
       }},
      {"standard output",
       [&](const fs::path& f) {
         platform::StdoutRedirect redirect;
         return redirect.To(U16(f)).IsOk();
       }},
      {"lock file",
       [&](const fs::path& f) {
         platform::FileLock lock;
         uint32_t holder = 0;
         return lock.Acquire(U16(f), false, &holder).IsOk();
       }},
      {"folder", [&](const fs::path& f) { return platform::CreateDirectory(U16(f.parent_path() / "new")).IsOk(); }},
      {"delete", [&](const fs::path& f) { return platform::DeleteFile(U16(f)).IsOk(); }},
      {"replace",
       [&](const fs::path& f) { return platform::ReplaceFile(U16(f), U16(f.parent_path() / "renamed")).IsOk(); }},
      {"copy", [&](const fs::path& f) { return platform::CopyFile(U16(f), U16(f.parent_path() / "copy")).IsOk(); }},
      {"read",
       [&](const fs::path& f) {
         platform::FileBytes bytes;
         return platform::ReadWholeFile(U16(f), &bytes).IsOk();
       }},
      {"describe",
       [&](const fs::path& f) {
         platform::FileInfo info;
         return platform::GetFileInfo(U16(f), &info).IsOk();
       }},
      {"list",
       [&](const fs::path& f) {
         std::vector<platform::FolderEntry> entries;
         return platform::ListFolder(U16(f.parent_path()), &entries).IsOk();
       }},
  };
  const size_t victimEntries = EntriesIn(victim);
  for (const char* level : {"a", "a/b", "a/b/c"}) {
    for (const Writer& writer : writers) {
      SCOPED_TRACE(std::string(writer.name) + ", a link at work/" + level);
      fs::remove_all(work / "a");
      fs::create_directories(work / "a/b/c");
      fs::remove_all(work / level);
      fs::create_symlink(victim / level, work / level);
      EXPECT_FALSE(writer.write(work / "a/b/c/file"));
      EXPECT_EQ(EntriesIn(victim), victimEntries);
      EXPECT_EQ(Read(victim / "a/b/c/file"), "victim");
      EXPECT_TRUE(fs::is_symlink(work / level)) << "the link itself stays";
      // The folder check names the link.
      const platform::FolderTrustVerdict verdict = platform::CheckFolderTrust(U16(work / "a/b/c"));
      EXPECT_EQ(verdict.trust, platform::FolderTrust::kLinkOnTheWay);
      EXPECT_EQ(verdict.folder, U16(work / level));
    }
  }
  // Without a link the same writers reach the file (each on a fresh one).
  fs::remove_all(work / "a");
  for (const Writer& writer : writers) {
    SCOPED_TRACE(std::string(writer.name) + ", no link");
    fs::remove_all(work / "a");
    fs::create_directories(work / "a/b/c");
    if (std::string(writer.name) != "new file") Write(work / "a/b/c/file", "ours");
    EXPECT_TRUE(writer.write(work / "a/b/c/file"));
  }
  EXPECT_EQ(platform::CheckFolderTrust(U16(work / "a/b/c")).trust, platform::FolderTrust::kTrusted);
}

// The root itself is the operator's to name: a link there is followed, as before.
TEST_F(PlantedNamesTest, TheRootItselfMayBeALink) {
  base::ClearConfinedRoots();
  const fs::path named = temp.Path() / "named";
  fs::create_symlink(work, named);
  base::AddConfinedRoot(U16(named));
  fs::create_directories(work / "a");
  const std::string content = "x";
  EXPECT_TRUE(platform::WriteWholeFile(U16(named / "a" / "file"), content.data(), content.size(),
                                       platform::FileWriteOptions{}));
  EXPECT_EQ(Read(work / "a" / "file"), "x");
}

// A hard link at a name appended to or locked would write into the file it shares.
TEST_F(PlantedNamesTest, AHardLinkAtANameAppendedToOrLockedIsRefused) {
  struct Writer {
    const char* name;
    std::function<platform::Status(const fs::path& at)> write;
  };
  const std::string content = "new content";
  const std::vector<Writer> writers = {
      {"append",
       [&](const fs::path& at) {
         platform::AppendFile file;
         platform::Status opened = file.Open(U16(at));
         if (opened.IsOk() && !file.Append(content.data(), content.size())) return platform::SystemFailure(U16(at));
         return opened;
       }},
      {"standard output",
       [&](const fs::path& at) {
         platform::StdoutRedirect redirect;
         return redirect.To(U16(at));
       }},
      {"lock file",
       [&](const fs::path& at) {
         platform::FileLock lock;
         uint32_t holder = 0;
         return lock.Acquire(U16(at), false, &holder);
       }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    const fs::path at = work / "ours";
    fs::remove(at);
    fs::create_hard_link(victim / "file", at);
    const platform::Status written = writer.write(at);
    EXPECT_EQ(written.Code(), platform::StatusCode::kHardLinked);
    EXPECT_NE(platform::Utf16ToUtf8(written.Reason()).find("hard link"), std::string::npos);
    EXPECT_EQ(Read(victim / "file"), "victim");
    // A name of ours alone is written.
    fs::remove(at);
    EXPECT_TRUE(writer.write(at));
  }
}

}  // namespace
