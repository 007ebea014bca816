#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "support/temp_folder.h"

namespace {

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { file = platform::Utf8ToUtf16((folder / "out.bin").string()); }
  void TearDown() override { platform::fault::ClearAll(); }
  std::vector<uint8_t> Content() {
    platform::FileBytes bytes;
    if (!platform::ReadWholeFile(file, &bytes).IsOk()) return {};
    return std::vector<uint8_t>(bytes.data.get(), bytes.data.get() + bytes.size);
  }

  rtstest::TempFolder temp{"rts-writer"};
  const std::filesystem::path folder = temp.Path();
  std::u16string file;
};

// Written in place: a new file, so that what a failed writer left can be seen.
platform::FileWriteOptions InPlace() {
  platform::FileWriteOptions options;
  options.createNew = true;
  return options;
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// The full-disk seam lets half of the data through, then fails; an empty file too.
TEST_F(FileWriterTest, AFullDiskWritesHalfThenFails) {
  for (size_t size : {size_t{10}, size_t{0}}) {
    const std::vector<uint8_t> data = Pattern(size);
    std::filesystem::remove(platform::NativePath(file));
    platform::fault::FailNext(platform::fault::FileOp::kWrite);
    EXPECT_EQ(platform::WriteWholeFile(file, data.data(), data.size(), InPlace()).Code(),
              platform::StatusCode::kNoSpace)
        << size;
    EXPECT_EQ(Content(), Pattern(size / 2)) << size;
  }
}

// Parts written one after the other make the file; a writer that failed stays failed,
// and one dropped unfinished leaves what it wrote.
TEST_F(FileWriterTest, AWriterAppendsItsPartsInOrder) {
  const std::vector<uint8_t> data = Pattern(1000);
  {
    platform::FileWriter writer;
    ASSERT_EQ(writer.Open(file, platform::FileWriteOptions{}).Code(), platform::StatusCode::kOk);
    ASSERT_TRUE(writer.Write(data.data(), 300));
    ASSERT_TRUE(writer.Write(data.data() + 300, 0));
    ASSERT_TRUE(writer.Write(data.data() + 300, 700));
    EXPECT_EQ(writer.Finish().Code(), platform::StatusCode::kOk);
    EXPECT_FALSE(writer.Finish().IsOk()) << "finished once";
  }
  EXPECT_EQ(Content(), data);
  {
    std::filesystem::remove(platform::NativePath(file));
    platform::FileWriter writer;
    ASSERT_EQ(writer.Open(file, InPlace()).Code(), platform::StatusCode::kOk);
    ASSERT_TRUE(writer.Write(data.data(), 10));
  }
  EXPECT_EQ(Content(), std::vector<uint8_t>(data.begin(), data.begin() + 10));
  std::filesystem::remove(platform::NativePath(file));
  platform::FileWriter failing;
  platform::fault::FailNext(platform::fault::FileOp::kWrite);
  ASSERT_EQ(failing.Open(file, InPlace()).Code(), platform::StatusCode::kOk);
  EXPECT_FALSE(failing.Write(data.data(), 10));
  EXPECT_FALSE(failing.Write(data.data(), 10));
  EXPECT_EQ(failing.Finish().Code(), platform::StatusCode::kNoSpace) << "the write's failure, told again";
  EXPECT_EQ(Content(), std::vector<uint8_t>(data.begin(), data.begin() + 5));
}

// A failed flush fails the file, the last one or one on the way of a large file (the
// system reports a failed flush only once, to whichever flush comes first); without a
// failure a large file written in parts while it is being flushed is whole.
TEST_F(FileWriterTest, AFailedFlushFailsTheFileAndALargeOneIsWhole) {
  constexpr size_t kPart = size_t{1} << 20;
  const std::vector<uint8_t> data = Pattern(40 * kPart + 123);
  struct Case {
    size_t size;
    bool failFlush;
  };
  for (const Case c : {Case{data.size(), false}, Case{data.size(), true}, Case{10, true}}) {
    std::filesystem::remove(platform::NativePath(file));
    if (c.failFlush) platform::fault::FailNext(platform::fault::FileOp::kFlush);
    platform::FileWriter writer;
    ASSERT_EQ(writer.Open(file, InPlace()).Code(), platform::StatusCode::kOk);
    for (size_t done = 0; done < c.size; done += kPart) {
      ASSERT_TRUE(writer.Write(data.data() + done, std::min(kPart, c.size - done))) << done;
    }
    EXPECT_EQ(writer.Finish().Code(), c.failFlush ? platform::StatusCode::kIoError : platform::StatusCode::kOk)
        << c.size << (c.failFlush ? ", failed flush" : "");
    EXPECT_EQ(Content(), std::vector<uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.size)))
        << c.size;
    platform::fault::ClearAll();
  }
}

// A read told of its progress: the buffer before any byte, then the bytes from the
// start in pieces up to the whole, on the same buffer the content ends in; a read cut
// short is abandoned after it started, so that the consumer lets go of the buffer.
class Observed : public platform::ReadProgress {
 public:
  void Started(uint8_t* data, size_t size) override {
    buffer = data;
    announced = size;
    ++starts;
  }
  void Arrived(size_t bytes) override {
    EXPECT_GT(bytes, arrived.empty() ? 0 : arrived.back());
    arrived.push_back(bytes);
  }
  void Abandoned() override { ++abandons; }

  uint8_t* buffer = nullptr;
  size_t announced = 0;
  int starts = 0;
  int abandons = 0;
  std::vector<size_t> arrived;
};

TEST_F(FileWriterTest, AReadToldOfItsProgressGetsTheWholeInPieces) {
  const std::vector<uint8_t> data = Pattern(9 * (size_t{1} << 20) + 5);
  platform::FileWriter writer;
  ASSERT_TRUE(writer.Open(file, InPlace()).IsOk());
  ASSERT_TRUE(writer.Write(data.data(), data.size()).IsOk());
  ASSERT_TRUE(writer.Finish().IsOk());

  Observed observed;
  platform::FileBytes bytes;
  ASSERT_TRUE(platform::ReadWholeFile(file, &bytes, platform::FinalLink::kRefuse, &observed).IsOk());
  EXPECT_EQ(observed.starts, 1);
  EXPECT_EQ(observed.buffer, bytes.data.get());
  EXPECT_EQ(observed.announced, data.size());
  ASSERT_FALSE(observed.arrived.empty());
#ifndef _WIN32
  EXPECT_GT(observed.arrived.size(), 1u) << "in pieces";
#endif
  EXPECT_EQ(observed.arrived.back(), data.size());
  EXPECT_EQ(observed.abandons, 0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.data.get()));

  Observed cut;
  platform::fault::FailNext(platform::fault::FileOp::kRead);
  EXPECT_EQ(platform::ReadWholeFile(file, &bytes, platform::FinalLink::kRefuse, &cut).Code(),
            platform::StatusCode::kShortRead);
  EXPECT_EQ(cut.starts, 1);
  EXPECT_EQ(cut.abandons, 1);
  EXPECT_EQ(bytes.data, nullptr);

  Observed missing;
  EXPECT_FALSE(platform::ReadWholeFile(file + u".none", &bytes, platform::FinalLink::kRefuse, &missing).IsOk());
  EXPECT_EQ(missing.starts, 0) << "not opened: nothing started";
}

}  // namespace
