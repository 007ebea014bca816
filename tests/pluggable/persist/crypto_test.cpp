/*
 * Checks password-based encryption and decryption of memory blocks through the copying calls, the
 * in-place call and the piecewise stream. Literal results computed outside the program pin down
 * the cipher and its key; other tests compare one form with another, so a mistake shared by both
 * forms shows up only against those literals. Inputs come from a fixed formula, which keeps runs
 * repeatable. The two logging tests set the log level before the call and clear it right after,
 * because that setting outlives the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pluggable/persist/tarn_data_crypto.h"
#include "tarnref/log.h"

namespace {

constexpr char kShippedPassword[] = "7E52B9C0-3F6A-4d2e-A817-C04B5D9E26F1";
constexpr char kConfiguredPassword[] = RTS_TEST_CACHE_FILE_PASSWORD;

// Byte i is (7i + 3) mod 256: 3, 10, 17, and at i = 37 the sum 262 wraps to 6. The known vectors
// hold for this sequence only, so a change here invalidates them.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  return data;
}

std::string Hex(const char* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    // Cast before shifting: where char is signed, a byte such as 0x80 would be negative and index
    // in front of the digits.
    const auto b = static_cast<uint8_t>(data[i]);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Covers the whole block, including the middle that the two 16-byte edges leave out. The product
// wraps modulo 2^32.
uint32_t Fnv1a(const char* data, size_t n) {
  uint32_t h = 0x811c9dc5u;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(data[i])) * 0x01000193u;
  return h;
}

struct Crypted {
  bool ok = false;
  boost::shared_ptr<char> block;
  // Starts at a value no test expects, so a call that leaves the size unset is noticed even where
  // the right answer is 0.
  uint32_t size = 0xdeadbeef;
};

Crypted Crypt(bool encrypt, const char* password, const std::vector<uint8_t>& input) {
  Crypted out;
  out.ok = encrypt ? TarnDataCrypto::EncryptData(password, input.data(), static_cast<uint32_t>(input.size()), out.block,
                                                 out.size)
                   : TarnDataCrypto::DecryptData(password, input.data(), static_cast<uint32_t>(input.size()), out.block,
                                                 out.size);
  return out;
}

// Reads size bytes from the block, so the tests assert ok before calling this.
std::vector<uint8_t> Bytes(const Crypted& c) {
  return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(c.block.get()),
                              reinterpret_cast<const uint8_t*>(c.block.get()) + c.size);
}

// RC4 under MD5("7E52B9C0-3F6A-4d2e-A817-C04B5D9E26F1") = 20f83173bacf3cccfb458163877d691e
// over bytes (7i + 3) mod 256, computed with Python's hashlib and a separate RC4.
struct Vector {
  size_t size;
  // For a size below 16 both strings cover the whole block; for size 1 they are the same single
  // byte.
  const char* first16;
  const char* last16;
  uint32_t fnv;
};
// The first plain byte, 3, becomes 0x80, so the key stream starts with 0x83. At size 1001 the
// added plain byte is 7003 mod 256 = 0x5b and becomes 00; a key stream restarted after 1000 bytes
// would give 0x5b ^ 0x83 = 0xd8 instead.
const Vector kVectors[] = {
    {1, "80", "80", 0x850b939fu},
    {1000, "804d8642307dd0c4b18599af147a5403", "271ffd8f48bfcef1c023a1344f5feb8c", 0x35ac0611u},
    {1001, "804d8642307dd0c4b18599af147a5403", "1ffd8f48bfcef1c023a1344f5feb8c00", 0x8ecd8cc3u},
};

TEST(TarnDataCrypto, KnownOutputUnderTheShippedPasswordAcrossThePieceBoundary) {
  for (const char* password : {static_cast<const char*>(kShippedPassword), static_cast<const char*>(nullptr)}) {
    // The vectors belong to the shipped password, so null can be checked against them only when
    // the build is configured with that same password.
    if (password == nullptr && std::strcmp(kConfiguredPassword, kShippedPassword) != 0) continue;
    for (const Vector& v : kVectors) {
      const Crypted c = Crypt(true, password, Pattern(v.size));
      ASSERT_TRUE(c.ok) << v.size;
      ASSERT_EQ(c.size, v.size);
      const size_t edge = v.size < 16 ? v.size : 16;
      EXPECT_EQ(Hex(c.block.get(), edge), v.first16) << v.size;
      EXPECT_EQ(Hex(c.block.get() + v.size - edge, edge), v.last16) << v.size;
      EXPECT_EQ(Fnv1a(c.block.get(), c.size), v.fnv) << v.size;
    }
  }
}

TEST(TarnDataCrypto, AnotherPasswordGivesAnotherKeyStream) {
  // RC4 under MD5("another password"), same input: computed independently as above.
  const Crypted c = Crypt(true, "another password", Pattern(1001));
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(Hex(c.block.get(), 16), "4137413b231e3db3533082f35195ba7a");
  EXPECT_EQ(Fnv1a(c.block.get(), c.size), 0x59d759d8u);
}

TEST(TarnDataCrypto, NullPasswordIsTheConfiguredDefault) {
  const auto input = Pattern(2500);
  const Crypted byDefault = Crypt(true, nullptr, input);
  const Crypted byText = Crypt(true, kConfiguredPassword, input);
  ASSERT_TRUE(byDefault.ok);
  ASSERT_TRUE(byText.ok);
  EXPECT_EQ(Bytes(byDefault), Bytes(byText));
}

TEST(TarnDataCrypto, RoundTripsAndKeepsTheSize) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{999}, size_t{1000}, size_t{1001}, size_t{2000}, size_t{70001}}) {
    const auto input = Pattern(n);
    const Crypted encrypted = Crypt(true, nullptr, input);
    ASSERT_TRUE(encrypted.ok) << n;
    EXPECT_EQ(encrypted.size, n);
    // A very short input can encrypt to itself by chance (one byte in about 1 of 256 cases), and
    // an empty one always does, so the difference is required only of longer inputs.
    if (n > 16) {
      EXPECT_NE(Bytes(encrypted), input) << n;
    }
    const Crypted decrypted = Crypt(false, nullptr, Bytes(encrypted));
    ASSERT_TRUE(decrypted.ok) << n;
    EXPECT_EQ(Bytes(decrypted), input) << n;
  }
}

// In place, across its 1 MiB pieces, the bytes are those of the copying form.
TEST(TarnDataCrypto, InPlaceGivesTheBytesOfTheCopyingForm) {
  for (size_t n :
       {size_t{0}, size_t{1}, size_t{1001}, (size_t{1} << 20), (size_t{1} << 20) + 1, 3 * (size_t{1} << 20) + 7}) {
    const auto input = Pattern(n);
    const Crypted copied = Crypt(true, nullptr, input);
    ASSERT_TRUE(copied.ok) << n;
    std::vector<uint8_t> bytes = input;
    ASSERT_TRUE(TarnDataCrypto::CryptInPlace(true, nullptr, bytes.data(), static_cast<uint32_t>(n))) << n;
    EXPECT_EQ(bytes, Bytes(copied)) << n;
    ASSERT_TRUE(TarnDataCrypto::CryptInPlace(false, nullptr, bytes.data(), static_cast<uint32_t>(n))) << n;
    EXPECT_EQ(bytes, input) << n;
  }
  // A null pointer with a nonzero length is refused.
  EXPECT_FALSE(TarnDataCrypto::CryptInPlace(true, nullptr, nullptr, 5));
}

// Fed in pieces of any sizes, the stream gives the bytes of the whole in one piece.
TEST(TarnCryptStream, PiecesGiveTheBytesOfTheWhole) {
  const size_t n = 3 * 1000 + 17;
  const auto input = Pattern(n);
  std::vector<uint8_t> whole = input;
  ASSERT_TRUE(TarnDataCrypto::CryptInPlace(true, nullptr, whole.data(), static_cast<uint32_t>(n)));
  for (size_t piece : {size_t{1}, size_t{999}, size_t{1000}, size_t{4096}}) {
    std::vector<uint8_t> bytes = input;
    TarnCryptStream stream;
    ASSERT_TRUE(stream.Begin(true, nullptr));
    // The last piece may be shorter: with 999 the pieces are 999, 999, 999 and 20. Only that last
    // call passes true as the final flag; with 4096 the first call is already the last.
    for (size_t done = 0; done < n; done += piece) {
      const size_t length = std::min(piece, n - done);
      ASSERT_TRUE(stream.Transform(bytes.data() + done, static_cast<uint32_t>(length), done + length == n)) << piece;
    }
    EXPECT_EQ(bytes, whole) << piece;
  }
  TarnCryptStream unbegun;
  uint8_t byte = 0;
  EXPECT_FALSE(unbegun.Transform(&byte, 1, true));
}

TEST(TarnDataCrypto, EmptyInputGivesAnEmptyResult) {
  for (bool encrypt : {true, false}) {
    Crypted c;
    // Called directly rather than through Crypt, so that the input pointer is certainly null; an
    // empty vector's data() need not be.
    c.ok = encrypt ? TarnDataCrypto::EncryptData(nullptr, nullptr, 0, c.block, c.size)
                   : TarnDataCrypto::DecryptData(nullptr, nullptr, 0, c.block, c.size);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.size, 0u);
  }
}

// A wrong password is not reported: the call succeeds and gives other bytes of the same length. A
// caller has to recognize bad content by itself.
TEST(TarnDataCrypto, WrongPasswordDecryptsToOtherBytesOfTheSameLength) {
  const auto input = Pattern(1500);
  const Crypted encrypted = Crypt(true, nullptr, input);
  ASSERT_TRUE(encrypted.ok);
  const Crypted decrypted = Crypt(false, "not the password", Bytes(encrypted));
  ASSERT_TRUE(decrypted.ok);
  EXPECT_EQ(decrypted.size, input.size());
  EXPECT_NE(Bytes(decrypted), input);
}

TEST(TarnDataCrypto, ProgressIsLoggedAndThePasswordNever) {
  tarnref::SetLogLevels("Util COMMON=1");
  tarnref::LogCapture capture;
  const Crypted c = Crypt(true, nullptr, Pattern(10));
  // Cleared before the first assertion, since a failing ASSERT leaves the test at once and would
  // carry the level into later tests.
  tarnref::ClearLogLevels();
  ASSERT_TRUE(c.ok);
  const std::vector<std::u16string> expected = {
      u"A cryptographic provider has been acquired.", u"A hash object has been created.",
      u"The password has been added to the hash.",    u"An encryption key is derived from the password hash.",
      u"Memory has been allocated for the buffer.",   u"Memory has been allocated for output buffer.",
  };
  // The whole list is compared, in order, so an extra record, such as one showing the password,
  // would fail here too.
  EXPECT_EQ(capture.Texts(), expected);
  for (const auto& entry : capture.Entries()) {
    EXPECT_EQ(entry.module, u"Util COMMON");
    EXPECT_EQ(entry.file, u"util_TarnDataCrypto");
    EXPECT_EQ(entry.level, 2u);
  }
}

TEST(TarnDataCrypto, MissingInputFailsWithTheTwoErrorRecords) {
  tarnref::SetLogLevels("Util COMMON=5");
  tarnref::LogCapture capture;
  Crypted c;
  c.ok = TarnDataCrypto::EncryptData(nullptr, nullptr, 5, c.block, c.size);
  tarnref::ClearLogLevels();
  EXPECT_FALSE(c.ok);
  // A failed call still sets the size, replacing the starting value with 0.
  EXPECT_EQ(c.size, 0u);
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].line, 35u);
  EXPECT_EQ(entries[0].text, u"TarnDataCrypto error. Input buffer is missing.");
  EXPECT_EQ(entries[1].line, 49u);
  // rfind with position 0 can match only at the start, so this tests a prefix. The error code and
  // the message text are left open.
  EXPECT_EQ(entries[1].text.rfind(u"error(", 0), 0u);
  EXPECT_NE(entries[1].text.find(u"). Msg = \""), std::u16string::npos);
}

}  // namespace
