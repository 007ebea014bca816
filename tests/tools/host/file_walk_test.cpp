// The platform functions the host walks trees and reads files with.
#include "platform/file_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/host_test_support.h"
#include "platform/console.h"
#include "platform/file_io.h"

namespace hosttest {
namespace {

// Builds a small tree, lists it, and compares names and kinds with a sorted table. The later part
// makes listing fail through the fault hooks and checks that both ways of clearing them let the
// same folder list again.
TEST(FileWalk, ListingNamesFilesAndFoldersAndNeverFollowsLinks) {
  Scratch scratch;
  const std::filesystem::path& root = scratch.Path();
  WriteFile(root / "plain.txt", "x");
  std::filesystem::create_directories(root / "folder");
  std::vector<platform::FolderEntry> entries;
  bool links = true;
  try {
    // The throwing overload is used, so a refusal lands in the catch and the link simply drops out
    // of the expected entries instead of failing the test.
    std::filesystem::create_symlink(root / "plain.txt", root / "link");
  } catch (const std::filesystem::filesystem_error&) {
    links = false;  // a system that does not let this user make links
  }
  ASSERT_TRUE(platform::ListFolder(root.u16string(), &entries).IsOk());
  // The order in which a file system hands out entries is not fixed, so both sides are brought
  // into name order before they are compared by position.
  std::sort(entries.begin(), entries.end(),
            [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });
  std::vector<std::pair<std::u16string, platform::EntryKind>> expected = {{u"folder", platform::EntryKind::kFolder},
                                                                          {u"plain.txt", platform::EntryKind::kFile}};
  // "link" sorts between "folder" and "plain.txt", hence position 1. Its kind is kOther although
  // its target is a regular file, which shows that the link itself was classified.
  if (links) expected.insert(expected.begin() + 1, {u"link", platform::EntryKind::kOther});
  // This has to stop the test on a mismatch, because the loop below indexes entries by the length
  // of expected.
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].kind, expected[i].second) << i;
  }
  // The folder exists and is empty, so a failure here can only come from the injected fault.
  platform::fault::FailListing((root / "folder").u16string());
  EXPECT_FALSE(platform::ListFolder((root / "folder").u16string(), &entries).IsOk());
  platform::fault::ClearListingFaults();
  EXPECT_TRUE(platform::ListFolder((root / "folder").u16string(), &entries).IsOk());
  // The listing faults are in the one table that ClearAll clears.
  platform::fault::FailListing((root / "folder").u16string());
  platform::fault::ClearAll();
  EXPECT_TRUE(platform::ListFolder((root / "folder").u16string(), &entries).IsOk());
}

// What fails says what kind of failure it is and which path it was about, whichever
// thread asks next.
TEST(FileWalk, AFailureNamesItsKindAndItsPath) {
  Scratch scratch;
  const std::filesystem::path& root = scratch.Path();
  WriteFile(root / "plain", "plain");
  std::filesystem::create_directories(root / "refused");
  // Without this fault the folder would list normally; the fault is what produces the kNoAccess
  // row of the table.
  platform::fault::FailListing((root / "refused").u16string());
  std::vector<platform::FolderEntry> entries;
  platform::FileInfo info;
  std::u16string absolute;
  using Code = platform::StatusCode;
  // Each row binds one platform call to the output variables above by reference, so the loop can
  // treat calls with different signatures alike. The outputs are shared between rows and are not
  // checked.
  const struct {
    const char* what;
    std::filesystem::path path;
    std::function<platform::Status(const std::u16string&)> call;
    Code code;
  } cases[] = {
      {"listing a missing folder", root / "absent", [&](auto& p) { return platform::ListFolder(p, &entries); },
       Code::kNotFound},
      {"listing beneath a file", root / "plain" / "x", [&](auto& p) { return platform::ListFolder(p, &entries); },
       Code::kNotFound},
      {"listing a refused folder", root / "refused", [&](auto& p) { return platform::ListFolder(p, &entries); },
       Code::kNoAccess},
      {"examining a missing file", root / "absent", [&](auto& p) { return platform::GetFileInfo(p, &info); },
       Code::kNotFound},
      {"the absolute form of a missing path", root / "absent",
       [&](auto& p) { return platform::AbsolutePath(p, &absolute); }, Code::kNotFound},
  };
  for (const auto& c : cases) {
    const platform::Status status = c.call(c.path.u16string());
    EXPECT_EQ(status.Code(), c.code) << c.what;
    // The context must be the path exactly as it was passed in, even for "plain/x", where the
    // component that breaks the lookup is the parent.
    EXPECT_EQ(status.Context(), c.path.u16string()) << c.what;
    // The injected refusal is held to this as well: it has to carry a nonzero system error like a
    // real one.
    EXPECT_NE(status.SystemError(), 0u) << c.what;
  }
  // Faults are set through free functions and do not end with this test's scope, so they are
  // removed here.
  platform::fault::ClearListingFaults();
}

TEST(FileWalk, AttributesAndFileIndexComeFromTheFileSystem) {
  Scratch scratch;
  const std::filesystem::path& root = scratch.Path();
  WriteFile(root / "normal.bin", "12345");
  WriteFile(root / ".dotted", "");
  WriteFile(root / "readonly.bin", "");
  // The default mode of permissions() replaces the whole set, so this drops the owner's write bit
  // as well as setting the two read bits. It comes after WriteFile, which needs to write.
  std::filesystem::permissions(root / "readonly.bin",
                               std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const struct {
    const char* name;
    platform::EntryKind kind;
    uint32_t attributes;
  } cases[] = {
      {"normal.bin", platform::EntryKind::kFile, platform::kAttributeNormal},
      {".dotted", platform::EntryKind::kFile, platform::kAttributeHidden},
      {"readonly.bin", platform::EntryKind::kFile, platform::kAttributeReadOnly},
      {"", platform::EntryKind::kFolder, platform::kAttributeDirectory},
  };
  // The empty name in the last row makes root / "" , which is the scratch folder itself with a
  // trailing separator.
  for (const auto& c : cases) {
    platform::FileInfo info;
    ASSERT_TRUE(platform::GetFileInfo((root / c.name).u16string(), &info).IsOk()) << c.name;
    EXPECT_EQ(info.kind, c.kind) << c.name;
#ifdef _WIN32
    // Windows answers the file system's own attributes (archive and the like as well);
    // a leading dot means nothing there.
    const uint32_t bits = platform::kAttributeReadOnly | platform::kAttributeDirectory;
    EXPECT_EQ(info.attributes & bits, c.attributes & bits) << c.name;
#else
    EXPECT_EQ(info.attributes, c.attributes) << c.name;
#endif
  }
  platform::FileInfo normal;
  platform::FileInfo same;
  platform::FileInfo other;
  // A hard link gives one file a second name, so both names must report the same index, while
  // ".dotted" must report a different one.
  std::filesystem::create_hard_link(root / "normal.bin", root / "hard.bin");
  ASSERT_TRUE(platform::GetFileInfo((root / "normal.bin").u16string(), &normal).IsOk());
  ASSERT_TRUE(platform::GetFileInfo((root / "hard.bin").u16string(), &same).IsOk());
  ASSERT_TRUE(platform::GetFileInfo((root / ".dotted").u16string(), &other).IsOk());
  EXPECT_EQ(normal.size, 5u);
  // The index is split into two halves, and only the pair identifies a file; comparing one half
  // alone could match two different files.
  EXPECT_EQ(std::make_pair(normal.indexHigh, normal.indexLow), std::make_pair(same.indexHigh, same.indexLow))
      << "two names of one file";
  EXPECT_NE(std::make_pair(normal.indexHigh, normal.indexLow), std::make_pair(other.indexHigh, other.indexLow));
}

TEST(FileWalk, ScanFileReadsTheWholeContentInPieces) {
  Scratch scratch;
  std::string content(10000, '\0');
  // The period 251 does not divide the 4096-byte buffer, so pieces start at different values:
  // offset 0 holds 0, offset 4096 holds 80. A piece read twice or out of order would therefore
  // show up in the comparison.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  WriteFile(scratch.Path() / "data", content);
  platform::ScanFile file;
  ASSERT_TRUE(file.Open((scratch.Path() / "data").u16string()).IsOk());
  std::string read;
  char buffer[4096];
  size_t got = 0;
  // A short read marks the end: 10000 bytes arrive as 4096, 4096 and 1808. Content of an exact
  // multiple of the buffer would need one more read, returning 0, to end the loop.
  do {
    ASSERT_TRUE(file.Read(buffer, sizeof(buffer), &got).IsOk());
    read.append(buffer, got);
  } while (got == sizeof(buffer));
  EXPECT_EQ(read, content);
  EXPECT_FALSE(file.Open((scratch.Path() / "absent").u16string()).IsOk());
  // The failed Open was made on an object that had a file open before. Read must now fail rather
  // than go on serving the earlier file.
  EXPECT_FALSE(file.Read(buffer, sizeof(buffer), &got).IsOk());

  std::u16string absolute;
  ASSERT_TRUE(platform::AbsolutePath((scratch.Path() / "." / "data").u16string(), &absolute).IsOk());
  EXPECT_EQ(std::filesystem::path(absolute), std::filesystem::canonical(scratch.Path() / "data"));
}

// Whatever stands at the name when it is opened, only a regular file is read, and
// nothing put in its place (a FIFO without a writer above all) makes the open wait.
// What is not a regular file says so, apart from what cannot be opened.
TEST(FileWalk, ScanFileOpensOnlyARegularFileAndNeverWaits) {
  Scratch scratch;
  const std::filesystem::path& root = scratch.Path();
  WriteFile(root / "plain", "plain");
  std::filesystem::create_directories(root / "folder");
  using Code = platform::StatusCode;
#ifdef _WIN32
  const Code folder = Code::kNoAccess;  // a folder does not open as a file there
#else
  const Code folder = Code::kNotAFile;
#endif
  std::vector<std::pair<std::filesystem::path, Code>> cases = {
      {root / "plain", Code::kOk}, {root / "folder", folder}, {root / "absent", Code::kNotFound}};
#ifndef _WIN32
  // The target is a regular file, so kNotAFile for this name proves that Open does not follow a
  // link in the last component.
  std::filesystem::create_symlink(root / "plain", root / "link");
  // Nothing ever opens this FIFO for writing, so an Open that waited for a writer would hang the
  // test here rather than fail it.
  ASSERT_EQ(std::system(("mkfifo '" + (root / "fifo").string() + "'").c_str()), 0);
  cases.insert(cases.end(), {{root / "link", Code::kNotAFile},
                             {root / "fifo", Code::kNotAFile},
                             {"/dev/null", Code::kNotAFile},
                             {"/dev/zero", Code::kNotAFile}});
#endif
  for (const auto& [path, expected] : cases) {
    // A fresh object for each case, so IsOpen below speaks of this Open alone.
    platform::ScanFile file;
    const platform::Status opened = file.Open(path.u16string());
    EXPECT_EQ(opened.Code(), expected) << path;
    EXPECT_EQ(opened.Context(), expected == Code::kOk ? std::u16string() : path.u16string()) << path;
    EXPECT_EQ(file.IsOpen(), expected == Code::kOk) << path;
  }
}

// The token names one version of one file: the same while nothing changes, another
// after any write, and another for another file.
TEST(FileWalk, TheTokenMovesWithEveryWriteAndDiffersBetweenFiles) {
  Scratch scratch;
  const std::filesystem::path path = scratch.Path() / "data";
  WriteFile(path, "first");
  WriteFile(scratch.Path() / "other", "first");
  // Opens the file anew for each token, so equal tokens cannot come from a handle kept open. The
  // checks inside are EXPECT because ASSERT returns without a value, which a lambda returning a
  // token does not allow.
  const auto tokenOf = [](const std::filesystem::path& file) {
    platform::ScanFile opened;
    platform::FileInfo info;
    platform::FileToken token;
    EXPECT_TRUE(opened.Open(file.u16string()).IsOk());
    EXPECT_TRUE(opened.Describe(&info, &token).IsOk());
    EXPECT_EQ(info.size, token.size);
    return token;
  };
  const platform::FileToken first = tokenOf(path);
  EXPECT_EQ(tokenOf(path), first);
  // Both files hold the same five bytes, so size and content cannot be what tells them apart.
  EXPECT_NE(tokenOf(scratch.Path() / "other"), first);
  EXPECT_NE(first.changedNs, 0);
  // Two writes in a row, the second of the same size with the time put back: the change
  // time moves once the file clock has.
  WaitForFileClock(scratch.Path());
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(path);
  // Opening with in and out together keeps the content, so only the first byte changes and the
  // size stays 5. The temporary stream closes at the end of this statement; the write must be on
  // disk before the next line sets the time, or it would move the time again.
  std::fstream(path, std::ios::binary | std::ios::in | std::ios::out).write("F", 1);
  std::filesystem::last_write_time(path, written);
  const platform::FileToken edited = tokenOf(path);
  EXPECT_EQ(edited.size, first.size);
#ifndef _WIN32
  EXPECT_EQ(edited.modifiedNs, first.modifiedNs) << "the time was put back";  // Wine puts back seconds only
#endif
  // With size and modification time equal, the change time is the field left to reveal the edit;
  // setting the modification time back does not restore it.
  EXPECT_NE(edited.changedNs, first.changedNs);
  EXPECT_NE(edited, first);
}

TEST(Console, RedirectedStandardOutputLandsInTheFileAndComesBack) {
  Scratch scratch;
  const std::filesystem::path file = scratch.Path() / "out.txt";
  {
    platform::StdoutRedirect redirect;
    ASSERT_TRUE(redirect.To(file.u16string()).IsOk());
    std::printf("%u\t%u\n", 1u, 2u);
    redirect.Restore();
    // The same file is redirected to a second time, and the text checked below holds both lines,
    // so To must append and not truncate.
    ASSERT_TRUE(redirect.To(file.u16string()).IsOk());
    std::printf("appended\n");
  }
  // Read only after the block has ended: the second redirect has no Restore call, so the end of
  // its object's life is what must bring "appended" into the file.
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "1\t2\nappended\n");
  platform::StdoutRedirect none;
  // The parent folder is missing, so the file cannot be created, and the refusal must name the
  // full path that was asked for.
  const std::filesystem::path nowhere = scratch.Path() / "absent" / "out.txt";
  const platform::Status refused = none.To(nowhere.u16string());
  EXPECT_EQ(refused.Code(), platform::StatusCode::kNotFound);
  EXPECT_EQ(refused.Context(), nowhere.u16string());
}

}  // namespace
}  // namespace hosttest
