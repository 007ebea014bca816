// The helper-thread transformation of the cache file's image: the bytes of the whole
// in-place transformation, read through the stream view while the helper works.
#include "pluggable/persist/crypt_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <utility>
#include <vector>

#include "pluggable/persist/tarn_data_crypto.h"

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 131) ^ (i >> 9));
  return bytes;
}

std::vector<uint8_t> WholeInPlace(bool encrypt, std::vector<uint8_t> bytes) {
  EXPECT_TRUE(TarnDataCrypto::CryptInPlace(encrypt, nullptr, bytes.data(), static_cast<uint32_t>(bytes.size())));
  return bytes;
}

// Reads to the end in reads of an odd size, as the snapshot parser does.
std::vector<uint8_t> ReadRest(std::istream& in) {
  std::vector<uint8_t> out;
  char piece[997];
  while (in.read(piece, sizeof(piece)) || in.gcount() > 0) out.insert(out.end(), piece, piece + in.gcount());
  return out;
}

std::vector<uint8_t> ReadAll(CCryptAheadInBuf& view) {
  std::istream in(&view);
  return ReadRest(in);
}

// The helper's transformation of a block (the object's own bytes) in place, started on
// a stream begun for it (`begun` says whether the stream took the start).
struct Started {
  Started(bool encrypt, std::vector<uint8_t> block)
      : bytes(std::move(block)),
        begun(stream.Begin(encrypt, nullptr)),
        crypt(stream, bytes.data(), bytes.size(), true) {
    crypt.Start();
  }
  CCryptAheadInBuf View(bool releaseRead = false) {
    return CCryptAheadInBuf(crypt, bytes.data(), bytes.size(), releaseRead);
  }
  std::vector<uint8_t> bytes;
  TarnCryptStream stream;
  const bool begun;
  CCryptAhead crypt;
};

const size_t kSizes[] = {0, 1, 1000, size_t{1} << 20, (size_t{1} << 20) + 1, 3 * (size_t{1} << 20) + 7};

// Encrypting ahead and decrypting ahead through the view give the whole transformation's
// bytes, across the helper's 1 MiB pieces.
TEST(CryptAhead, GivesTheBytesOfTheWholeTransformation) {
  for (size_t n : kSizes) {
    const auto plain = Pattern(n);
    Started encryption(true, plain);
    ASSERT_TRUE(encryption.begun);
    EXPECT_EQ(encryption.crypt.WaitFor(n), n);
    encryption.crypt.Finish();
    EXPECT_FALSE(encryption.crypt.Failed());
    EXPECT_EQ(encryption.bytes, WholeInPlace(true, plain)) << n;

    Started decryption(false, encryption.bytes);
    ASSERT_TRUE(decryption.begun);
    CCryptAheadInBuf view = decryption.View();
    EXPECT_EQ(ReadAll(view), plain) << n;
    decryption.crypt.Finish();
    EXPECT_FALSE(decryption.crypt.Failed());
  }
}

// Held at the start, the helper transforms only what it is allowed, whole pieces at a
// time: a block filled after the helper started (as a read fills it) decrypts right,
// and the view shows the bytes as they are allowed.
TEST(CryptAhead, AHeldTransformationFollowsWhatIsAllowed) {
  const size_t n = 5 * (size_t{1} << 20) + 9;
  const auto plain = Pattern(n);
  const auto cipher = WholeInPlace(true, plain);
  std::vector<uint8_t> bytes(n, 0);
  TarnCryptStream stream;
  ASSERT_TRUE(stream.Begin(false, nullptr));
  CCryptAhead decryption(stream, bytes.data(), n, true);
  decryption.HoldAt(0);
  decryption.Start();
  size_t filled = 0;
  for (const size_t upTo : {size_t{1000}, (size_t{3} << 19) + 1, size_t{4} << 20, n}) {
    std::copy(cipher.begin() + static_cast<std::ptrdiff_t>(filled), cipher.begin() + static_cast<std::ptrdiff_t>(upTo),
              bytes.begin() + static_cast<std::ptrdiff_t>(filled));
    filled = upTo;
    decryption.Allow(filled);
    const size_t whole = filled == n ? n : filled - filled % (size_t{1} << 20);
    EXPECT_EQ(decryption.WaitFor(whole), whole) << filled;
  }
  CCryptAheadInBuf view(decryption, bytes.data(), n);
  EXPECT_EQ(ReadAll(view), plain);
  decryption.Finish();
  EXPECT_FALSE(decryption.Failed());
}

// Held and never allowed, the helper stops when told to: nothing transformed.
TEST(CryptAhead, AHeldTransformationStopsWhenTold) {
  std::vector<uint8_t> bytes = Pattern(2 * (size_t{1} << 20));
  const auto untouched = bytes;
  TarnCryptStream stream;
  ASSERT_TRUE(stream.Begin(false, nullptr));
  CCryptAhead decryption(stream, bytes.data(), bytes.size(), true);
  decryption.HoldAt(0);
  decryption.Start();
  decryption.Allow(1000);
  decryption.Finish();
  EXPECT_EQ(decryption.WaitFor(bytes.size()), 0u);
  EXPECT_EQ(bytes, untouched);
}

// An abandoned block (its read failed) shows what was done, then fails the stream
// instead of ending it: a parse tells a failed input from a cut image.
TEST(CryptAhead, AViewOfAnAbandonedBlockFailsWhereTheBytesEnd) {
  const size_t n = 3 * (size_t{1} << 20);
  const auto plain = Pattern(n);
  std::vector<uint8_t> bytes = WholeInPlace(true, plain);
  TarnCryptStream stream;
  ASSERT_TRUE(stream.Begin(false, nullptr));
  CCryptAhead decryption(stream, bytes.data(), n, true);
  decryption.HoldAt(0);
  decryption.Start();
  decryption.Allow(size_t{1} << 20);
  ASSERT_EQ(decryption.WaitFor(size_t{1} << 20), size_t{1} << 20);
  decryption.Abandon();
  CCryptAheadInBuf view(decryption, bytes.data(), n);
  std::istream in(&view);
  const auto shown = ReadRest(in);
  EXPECT_TRUE(in.bad());
  // The read that failed counts nothing it took (libstdc++): up to one read short.
  ASSERT_LE(shown.size(), size_t{1} << 20);
  ASSERT_GT(shown.size(), (size_t{1} << 20) - 997);
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), plain.begin()));

  // A block stopped without being abandoned still just ends.
  TarnCryptStream other;
  ASSERT_TRUE(other.Begin(false, nullptr));
  std::vector<uint8_t> again = WholeInPlace(true, plain);
  CCryptAhead stopped(other, again.data(), n, true);
  stopped.HoldAt(0);
  stopped.Start();
  stopped.Finish();
  CCryptAheadInBuf ended(stopped, again.data(), n);
  std::istream endedIn(&ended);
  EXPECT_TRUE(ReadRest(endedIn).empty());
  EXPECT_FALSE(endedIn.bad());
  EXPECT_TRUE(endedIn.eof());
}

// Blocks run one after the other through one stream give the bytes of the whole.
TEST(CryptAhead, SuccessiveBlocksContinueTheKeyStream) {
  const size_t n = 3 * (size_t{1} << 20) + 100;
  const auto plain = Pattern(n);
  std::vector<uint8_t> bytes = plain;
  TarnCryptStream stream;
  ASSERT_TRUE(stream.Begin(true, nullptr));
  const size_t cut = (size_t{1} << 20) + 17;
  for (const auto& part : {std::make_pair(size_t{0}, cut), std::make_pair(cut, n - cut)}) {
    CCryptAhead encryption(stream, bytes.data() + part.first, part.second, part.first + part.second == n);
    encryption.Start();
    EXPECT_EQ(encryption.WaitFor(part.second), part.second);
  }
  EXPECT_EQ(bytes, WholeInPlace(true, plain));
}

// Stopped early, the view ends where the helper stopped, and what it shows is right.
TEST(CryptAhead, AViewOfAStoppedTransformationEndsWhereItStopped) {
  const size_t n = 8 * (size_t{1} << 20) + 3;
  const auto plain = Pattern(n);
  Started decryption(false, WholeInPlace(true, plain));
  ASSERT_TRUE(decryption.begun);
  decryption.crypt.Finish();
  const size_t done = decryption.crypt.WaitFor(n);
  ASSERT_LE(done, n);
  CCryptAheadInBuf view = decryption.View();
  const auto shown = ReadAll(view);
  ASSERT_EQ(shown.size(), done);
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), plain.begin()));
  EXPECT_FALSE(decryption.crypt.Failed()) << "a stop is not a failure";
}

// A stream that refuses a piece (here: one never begun) stops the helper: waiting and
// reading end where it stopped, and the failure is reported, not taken for the end.
TEST(CryptAhead, ARefusedPieceIsAFailureNotAnEnd) {
  std::vector<uint8_t> bytes = Pattern(3 * (size_t{1} << 20));
  TarnCryptStream unbegun;
  CCryptAhead decryption(unbegun, bytes.data(), bytes.size(), true);
  decryption.Start();
  EXPECT_EQ(decryption.WaitFor(bytes.size()), 0u);
  CCryptAheadInBuf view(decryption, bytes.data(), bytes.size());
  EXPECT_TRUE(ReadAll(view).empty());
  decryption.Finish();
  EXPECT_TRUE(decryption.Failed());
}

// Seeking waits for the bytes it lands on; the end is the block's end.
TEST(CryptAhead, SeekingInTheViewWaitsForTheBytes) {
  const size_t n = 2 * (size_t{1} << 20) + 5;
  const auto plain = Pattern(n);
  Started decryption(false, WholeInPlace(true, plain));
  ASSERT_TRUE(decryption.begun);
  CCryptAheadInBuf view = decryption.View();
  std::istream in(&view);
  in.seekg(0, std::ios_base::end);
  EXPECT_EQ(static_cast<size_t>(in.tellg()), n);
  in.seekg(static_cast<std::streamoff>(n - 3));
  char tail[3] = {};
  ASSERT_TRUE(in.read(tail, 3));
  EXPECT_EQ(static_cast<uint8_t>(tail[2]), plain[n - 1]);
  EXPECT_FALSE(in.seekg(static_cast<std::streamoff>(n + 1)));
}

// Giving back what has been read keeps what is still to be read intact; seeking back
// into the given-back part fails, seeking ahead does not. The helper is let finish
// first: the view gives back also when it never has to wait.
TEST(CryptAhead, AViewThatGivesBackWhatWasReadStillReadsEveryByte) {
  const size_t n = 13 * (size_t{1} << 20) + 11;
  const auto plain = Pattern(n);
  Started decryption(false, WholeInPlace(true, plain));
  ASSERT_TRUE(decryption.begun);
  ASSERT_EQ(decryption.crypt.WaitFor(n), n);
  CCryptAheadInBuf view = decryption.View(true);
  std::istream in(&view);
  std::vector<uint8_t> first(9 * (size_t{1} << 20));
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(first.data()), static_cast<std::streamsize>(first.size())));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), plain.begin()));
  const std::vector<uint8_t> rest = ReadRest(in);
  ASSERT_EQ(first.size() + rest.size(), n);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), plain.begin() + static_cast<std::ptrdiff_t>(first.size())));
  in.clear();
  EXPECT_FALSE(in.seekg(0));
  in.clear();
  EXPECT_TRUE(in.seekg(static_cast<std::streamoff>(n)));
}

}  // namespace
