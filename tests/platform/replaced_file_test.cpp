// A replacement that holds the file it replaced: the rename drops the old file's name,
// the descriptor keeps the file whole until the holder closes it, and whatever else is
// at the name (nothing, a link, a FIFO, a file that cannot be opened or that others can
// write) is replaced as without a holder, never held, never followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/text.h"
#include "support/file_text.h"
#include "support/open_descriptors.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using rtstest::Read;
using rtstest::U16;
using rtstest::Write;

using rtstest::DescriptorsOfUnnamed;
using rtstest::DescriptorsShownAs;

class ReplacedFileTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::fault::ClearAll(); }

  rtstest::TempFolder temp{"rts-replaced"};
  const fs::path folder = temp.Path();
  const fs::path target = folder / "Cache.dat";
  const fs::path fresh = folder / "Cache.dat.new";
  const fs::path victim = folder / "victim";
};

TEST_F(ReplacedFileTest, TheOldFileIsHeldWholeUntilReleasedAndAnythingElseIsReplacedUnheld) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& target, const fs::path& victim)> plant;
    bool held;
  };
  const std::vector<Case> cases = {
      {"a file of ours", [](const fs::path& t, const fs::path&) { Write(t, "old content"); }, true},
      {"nothing", [](const fs::path&, const fs::path&) {}, false},
      {"a file that cannot be opened",
       [](const fs::path& t, const fs::path&) {
         Write(t, "old content");
         platform::fault::FailNext(platform::fault::FileOp::kOpenRead);
       },
       false},
      {"a file others can write",
       [](const fs::path& t, const fs::path&) {
         Write(t, "old content");
         fs::permissions(t, fs::perms::all & ~fs::perms::others_exec, fs::perm_options::replace);
       },
       false},
      {"a link to a file elsewhere", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v, t); }, false},
      {"a FIFO", [](const fs::path& t, const fs::path&) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target);
    Write(victim, "victim");
    Write(fresh, "new content");
    c.plant(target, victim);
    platform::ReplacedFile replaced;
    ASSERT_TRUE(platform::ReplaceFile(U16(fresh), U16(target), &replaced).IsOk());
    EXPECT_EQ(Read(target), "new content");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(Read(victim), "victim") << "a link's target is never written or held";
    EXPECT_EQ(replaced.Held(), c.held);
    const std::vector<fs::path> held = DescriptorsOfUnnamed(target);
    ASSERT_EQ(held.size(), c.held ? 1u : 0u);
    if (c.held) {
      EXPECT_EQ(Read(held[0]), "old content") << "the old file, whole, while held";
    }
    replaced.Release();
    replaced.Wait();
    EXPECT_FALSE(replaced.Held());
    EXPECT_TRUE(DescriptorsOfUnnamed(target).empty()) << "closed once released";
  }
}

// A rename that fails holds nothing and leaves the old file at its name, with no
// descriptor of it left open.
TEST_F(ReplacedFileTest, AFailedRenameHoldsNothing) {
  Write(target, "old content");
  platform::ReplacedFile replaced;
  EXPECT_FALSE(platform::ReplaceFile(U16(folder / "missing"), U16(target), &replaced).IsOk());
  EXPECT_FALSE(replaced.Held());
  EXPECT_EQ(Read(target), "old content");
  EXPECT_TRUE(DescriptorsShownAs(target.string()).empty());
  platform::fault::FailNext(platform::fault::FileOp::kReplace);
  EXPECT_FALSE(platform::ReplaceFile(U16(fresh), U16(target), &replaced).IsOk());
  EXPECT_FALSE(replaced.Held());
  EXPECT_EQ(Read(target), "old content");
}

// A holder holds one file: a replacement while it still holds one closes that one
// first, and the holder's end closes what it still holds.
TEST_F(ReplacedFileTest, AHolderClosesWhatItHeldBeforeHoldingMoreAndAtItsEnd) {
  Write(target, "first");
  {
    platform::ReplacedFile replaced;
    for (const char* content : {"second", "third"}) {
      Write(fresh, content);
      ASSERT_TRUE(platform::ReplaceFile(U16(fresh), U16(target), &replaced).IsOk());
      EXPECT_EQ(DescriptorsOfUnnamed(target).size(), 1u) << content;
    }
    EXPECT_EQ(Read(DescriptorsOfUnnamed(target).at(0)), "second");
  }
  EXPECT_TRUE(DescriptorsOfUnnamed(target).empty());
  EXPECT_EQ(Read(target), "third");
}

}  // namespace
