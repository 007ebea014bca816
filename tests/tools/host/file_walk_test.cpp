// The platform functions the host walks trees and reads files with.
#include "platform/file_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_test_support.h"
#include "platform/console.h"
#include "platform/file_io.h"

namespace hosttest {
namespace {

TEST(FileWalk, ListingNamesFilesAndFoldersAndNeverFollowsLinks) {
  Scratch scratch;
  const std::filesystem::path& root = scratch.Path();
  WriteFile(root / "plain.txt", "x");
  std::filesystem::create_directories(root / "folder");
  std::vector<platform::FolderEntry> entries;
  bool links = true;
  try {
    std::filesystem::create_symlink(root / "plain.txt", root / "link");
  } catch (const std::filesystem::filesystem_error&) {
    links = false;  // a system that does not let this user make links
  }
  ASSERT_TRUE(platform::ListFolder(root.u16string(), &entries));
  std::sort(entries.begin(), entries.end(),
            [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });
  std::vector<std::pair<std::u16string, platform::EntryKind>> expected = {{u"folder", platform::EntryKind::kFolder},
                                                                          {u"plain.txt", platform::EntryKind::kFile}};
  if (links) expected.insert(expected.begin() + 1, {u"link", platform::EntryKind::kOther});
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].kind, expected[i].second) << i;
  }
  EXPECT_FALSE(platform::ListFolder((root / "absent").u16string(), &entries));
  platform::fault::FailListing((root / "folder").u16string());
  EXPECT_FALSE(platform::ListFolder((root / "folder").u16string(), &entries));
  platform::fault::ClearListingFaults();
  EXPECT_TRUE(platform::ListFolder((root / "folder").u16string(), &entries));
  // The listing faults are in the one table that ClearAll clears.
  platform::fault::FailListing((root / "folder").u16string());
  platform::fault::ClearAll();
  EXPECT_TRUE(platform::ListFolder((root / "folder").u16string(), &entries));
}

TEST(FileWalk, AttributesAndFileIndexComeFromTheFileSystem) {
  Scratch scratch;
  const std::filesystem::path& root = scratch.Path();
  WriteFile(root / "normal.bin", "12345");
  WriteFile(root / ".dotted", "");
  WriteFile(root / "readonly.bin", "");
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
  for (const auto& c : cases) {
    platform::FileInfo info;
    ASSERT_TRUE(platform::GetFileInfo((root / c.name).u16string(), &info)) << c.name;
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
  std::filesystem::create_hard_link(root / "normal.bin", root / "hard.bin");
  ASSERT_TRUE(platform::GetFileInfo((root / "normal.bin").u16string(), &normal));
  ASSERT_TRUE(platform::GetFileInfo((root / "hard.bin").u16string(), &same));
  ASSERT_TRUE(platform::GetFileInfo((root / ".dotted").u16string(), &other));
  EXPECT_EQ(normal.size, 5u);
  EXPECT_EQ(std::make_pair(normal.indexHigh, normal.indexLow), std::make_pair(same.indexHigh, same.indexLow))
      << "two names of one file";
  EXPECT_NE(std::make_pair(normal.indexHigh, normal.indexLow), std::make_pair(other.indexHigh, other.indexLow));
  EXPECT_FALSE(platform::GetFileInfo((root / "absent").u16string(), &other));
}

TEST(FileWalk, ScanFileReadsTheWholeContentInPieces) {
  Scratch scratch;
  std::string content(10000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  WriteFile(scratch.Path() / "data", content);
  platform::ScanFile file;
  ASSERT_EQ(file.Open((scratch.Path() / "data").u16string()), platform::ScanFile::OpenResult::kOk);
  std::string read;
  char buffer[4096];
  size_t got = 0;
  do {
    ASSERT_TRUE(file.Read(buffer, sizeof(buffer), &got));
    read.append(buffer, got);
  } while (got == sizeof(buffer));
  EXPECT_EQ(read, content);
  EXPECT_EQ(file.Open((scratch.Path() / "absent").u16string()), platform::ScanFile::OpenResult::kFailed);
  EXPECT_FALSE(file.Read(buffer, sizeof(buffer), &got));

  std::u16string absolute;
  ASSERT_TRUE(platform::AbsolutePath((scratch.Path() / "." / "data").u16string(), &absolute));
  EXPECT_EQ(std::filesystem::path(absolute), std::filesystem::canonical(scratch.Path() / "data"));
}

// Whatever stands at the name when it is opened, only a regular file is read, and
// nothing put in its place (a FIFO without a writer above all) makes the open wait.
TEST(FileWalk, ScanFileOpensOnlyARegularFileAndNeverWaits) {
  Scratch scratch;
  const std::filesystem::path& root = scratch.Path();
  WriteFile(root / "plain", "plain");
  std::filesystem::create_directories(root / "folder");
  using Result = platform::ScanFile::OpenResult;
#ifdef _WIN32
  const Result folder = Result::kFailed;  // a folder does not open as a file there
#else
  const Result folder = Result::kNotRegular;
#endif
  std::vector<std::pair<std::filesystem::path, Result>> cases = {
      {root / "plain", Result::kOk}, {root / "folder", folder}, {root / "absent", Result::kFailed}};
#ifndef _WIN32
  std::filesystem::create_symlink(root / "plain", root / "link");
  ASSERT_EQ(std::system(("mkfifo '" + (root / "fifo").string() + "'").c_str()), 0);
  cases.insert(cases.end(), {{root / "link", Result::kNotRegular},
                             {root / "fifo", Result::kNotRegular},
                             {"/dev/null", Result::kNotRegular},
                             {"/dev/zero", Result::kNotRegular}});
#endif
  for (const auto& [path, expected] : cases) {
    platform::ScanFile file;
    EXPECT_EQ(file.Open(path.u16string()), expected) << path;
    EXPECT_EQ(file.IsOpen(), expected == Result::kOk) << path;
  }
}

// The token names one version of one file: the same while nothing changes, another
// after any write, and another for another file.
TEST(FileWalk, TheTokenMovesWithEveryWriteAndDiffersBetweenFiles) {
  Scratch scratch;
  const std::filesystem::path path = scratch.Path() / "data";
  WriteFile(path, "first");
  WriteFile(scratch.Path() / "other", "first");
  const auto tokenOf = [](const std::filesystem::path& file) {
    platform::ScanFile opened;
    platform::FileInfo info;
    platform::FileToken token;
    EXPECT_EQ(opened.Open(file.u16string()), platform::ScanFile::OpenResult::kOk);
    EXPECT_TRUE(opened.Describe(&info, &token));
    EXPECT_EQ(info.size, token.size);
    return token;
  };
  const platform::FileToken first = tokenOf(path);
  EXPECT_EQ(tokenOf(path), first);
  EXPECT_NE(tokenOf(scratch.Path() / "other"), first);
  EXPECT_NE(first.changedNs, 0);
  // Two writes in a row, the second of the same size with the time put back: the change
  // time moves once the file clock has.
  WaitForFileClock(scratch.Path());
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(path);
  std::fstream(path, std::ios::binary | std::ios::in | std::ios::out).write("F", 1);
  std::filesystem::last_write_time(path, written);
  const platform::FileToken edited = tokenOf(path);
  EXPECT_EQ(edited.size, first.size);
#ifndef _WIN32
  EXPECT_EQ(edited.modifiedNs, first.modifiedNs) << "the time was put back";  // Wine puts back seconds only
#endif
  EXPECT_NE(edited.changedNs, first.changedNs);
  EXPECT_NE(edited, first);
}

TEST(Console, RedirectedStandardOutputLandsInTheFileAndComesBack) {
  Scratch scratch;
  const std::filesystem::path file = scratch.Path() / "out.txt";
  {
    platform::StdoutRedirect redirect;
    ASSERT_TRUE(redirect.To(file.u16string()));
    std::printf("%u\t%u\n", 1u, 2u);
    redirect.Restore();
    ASSERT_TRUE(redirect.To(file.u16string()));
    std::printf("appended\n");
  }
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "1\t2\nappended\n");
  platform::StdoutRedirect none;
  EXPECT_FALSE(none.To((scratch.Path() / "absent" / "out.txt").u16string()));
}

}  // namespace
}  // namespace hosttest
