/*
 * Checks how the platform layer writes a file in pieces, with a callback that changes each piece
 * in place before it is written, and how FileWriter appends parts. Recorder is that callback: it
 * notes the offset, size and last flag of the pieces it accepts and complements their bytes.
 * Pattern supplies the input and Complement the expected output, which the tests compare with what
 * Content reads back. Faults armed through platform::fault are shared state, so TearDown clears
 * them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/text.h"

namespace {

class FilePieces : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("rts-pieces-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    file = platform::Utf8ToUtf16((folder / "out.bin").string());
  }
  void TearDown() override {
    // Drops a fault that a test armed but did not use up, so it cannot strike a write in the next
    // test.
    platform::fault::ClearAll();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // An unreadable file and an empty one both come back as an empty vector.
  std::vector<uint8_t> Content() {
    platform::FileBytes bytes;
    if (platform::ReadWholeFile(file, &bytes) != platform::FileReadStatus::kOk) return {};
    return std::vector<uint8_t>(bytes.data.get(), bytes.data.get() + bytes.size);
  }

  std::filesystem::path folder;
  std::u16string file;
};

// Records the pieces it is given and turns each byte into its complement.
struct Recorder {
  // Must be set to the start of the buffer being written before the write begins, since offsets
  // are measured from it.
  const uint8_t* base = nullptr;
  std::vector<std::pair<size_t, size_t>> pieces;  // offset, size
  std::vector<bool> lasts;
  // The default can't equal a real piece count, so nothing is refused unless a test sets an index.
  size_t refuseAt = SIZE_MAX;  // index of a piece to refuse

  // Static, so it can be passed as a plain function, with the recorder travelling as the context.
  // The refusal is checked first, so a refused piece is neither recorded nor changed.
  static bool Prepare(void* context, uint8_t* piece, size_t size, bool last) {
    auto* self = static_cast<Recorder*>(context);
    if (self->pieces.size() == self->refuseAt) return false;
    self->pieces.emplace_back(static_cast<size_t>(piece - self->base), size);
    self->lasts.push_back(last);
    for (size_t i = 0; i < size; ++i) piece[i] = static_cast<uint8_t>(~piece[i]);
    return true;
  }
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  // Gives 3, 10, 17 and so on, modulo 256. As 7 is odd, values repeat only after 256 bytes, so a
  // misplaced or repeated piece shows up in the comparison.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

std::vector<uint8_t> Complement(std::vector<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
  return bytes;
}

// Every byte is prepared once, in order, in pieces of the size asked for; the last
// piece alone says so; the file holds the prepared bytes.
TEST_F(FilePieces, PreparesEachPieceOnceInOrderAndWritesWhatItMade) {
  struct Case {
    size_t size, piece, expectedPieces;
  };
  // 10 bytes by 4 give pieces of 4, 4 and 2; 12 by 4 end exactly, with no empty piece after them.
  // A piece size of 0 means the whole buffer at once, and with no data the callback is not called.
  for (const Case c : {Case{10, 4, 3}, Case{12, 4, 3}, Case{5, 100, 1}, Case{7, 0, 1}, Case{0, 4, 0}}) {
    // Made afresh for every case, because Prepare overwrites the buffer; the expected bytes are
    // likewise built from a new Pattern.
    std::vector<uint8_t> data = Pattern(c.size);
    Recorder recorder;
    recorder.base = data.data();
    ASSERT_EQ(platform::WriteFileInPieces(file, data.data(), data.size(), c.piece, &Recorder::Prepare, &recorder,
                                          platform::FileWriteOptions{}),
              platform::FileWriteStatus::kOk)
        << c.size << "/" << c.piece;
    ASSERT_EQ(recorder.pieces.size(), c.expectedPieces) << c.size << "/" << c.piece;
    size_t next = 0;
    for (size_t i = 0; i < recorder.pieces.size(); ++i) {
      EXPECT_EQ(recorder.pieces[i].first, next) << i;
      EXPECT_EQ(recorder.lasts[i], i + 1 == recorder.pieces.size()) << i;
      next += recorder.pieces[i].second;
    }
    EXPECT_EQ(next, c.size);
    EXPECT_EQ(Content(), Complement(Pattern(c.size))) << c.size << "/" << c.piece;
  }
}

// A refused piece stops the write: nothing of it or after it reaches the file.
TEST_F(FilePieces, ARefusedPieceStopsTheWrite) {
  std::vector<uint8_t> data = Pattern(10);
  Recorder recorder;
  recorder.base = data.data();
  // Index 1 is the second piece, bytes 4 to 7, so just the first four bytes reach the file.
  recorder.refuseAt = 1;
  EXPECT_EQ(platform::WriteFileInPieces(file, data.data(), data.size(), 4, &Recorder::Prepare, &recorder,
                                        platform::FileWriteOptions{}),
            platform::FileWriteStatus::kPrepareFailed);
  EXPECT_EQ(recorder.pieces.size(), 1u);
  EXPECT_EQ(Content(), Complement(Pattern(4)));
}

// The full-disk seam lets half of the first write through, prepared, then fails.
TEST_F(FilePieces, AFullDiskWritesHalfOfAWriteThenFails) {
  struct Case {
    size_t piece, written;
  };
  // Half is rounded down: a first write of 3 bytes leaves 1, and a piece size of 100 puts all 10
  // bytes in one write, leaving 5.
  for (const Case c : {Case{3, 1}, Case{100, 5}}) {
    std::vector<uint8_t> data = Pattern(10);
    Recorder recorder;
    recorder.base = data.data();
    platform::fault::FailNext(platform::fault::FileOp::kWrite);
    EXPECT_EQ(platform::WriteFileInPieces(file, data.data(), data.size(), c.piece, &Recorder::Prepare, &recorder,
                                          platform::FileWriteOptions{}),
              platform::FileWriteStatus::kWriteFailed)
        << c.piece;
    EXPECT_EQ(Content(), Complement(Pattern(c.written))) << c.piece;
  }
}

// Parts written one after the other make the file; a writer that failed stays failed,
// and one dropped unfinished leaves what it wrote.
TEST_F(FilePieces, AWriterAppendsItsPartsInOrder) {
  const std::vector<uint8_t> data = Pattern(1000);
  {
    platform::FileWriter writer;
    ASSERT_EQ(writer.Open(file, platform::FileWriteOptions{}), platform::FileWriteStatus::kOk);
    ASSERT_TRUE(writer.Write(data.data(), 300));
    // An empty part is accepted and adds nothing, so the next part still starts at offset 300.
    ASSERT_TRUE(writer.Write(data.data() + 300, 0));
    ASSERT_TRUE(writer.Write(data.data() + 300, 700));
    EXPECT_EQ(writer.Finish(), platform::FileWriteStatus::kOk);
    EXPECT_EQ(writer.Finish(), platform::FileWriteStatus::kWriteFailed) << "finished once";
  }
  EXPECT_EQ(Content(), data);
  {
    platform::FileWriter writer;
    ASSERT_EQ(writer.Open(file, platform::FileWriteOptions{}), platform::FileWriteStatus::kOk);
    // The writer is destroyed at the end of this block without Finish. Its 10 bytes stay, and the
    // 1000 from before are gone because opening with default options starts the file over.
    ASSERT_TRUE(writer.Write(data.data(), 10));
  }
  EXPECT_EQ(Content(), std::vector<uint8_t>(data.begin(), data.begin() + 10));
  platform::FileWriter failing;
  platform::fault::FailNext(platform::fault::FileOp::kWrite);
  ASSERT_EQ(failing.Open(file, platform::FileWriteOptions{}), platform::FileWriteStatus::kOk);
  EXPECT_FALSE(failing.Write(data.data(), 10));
  // This write adds nothing: the file ends up with the 5 bytes that the first, failed write let
  // through.
  EXPECT_FALSE(failing.Write(data.data(), 10));
  EXPECT_EQ(failing.Finish(), platform::FileWriteStatus::kWriteFailed);
  EXPECT_EQ(Content(), std::vector<uint8_t>(data.begin(), data.begin() + 5));
}

}  // namespace
