/*
 * Encrypts and decrypts byte buffers with RC4 under a key derived from the MD5 digest of a
 * password. Two paths share the session that holds provider, hash and key: CryptData copies its
 * input through a small work buffer into a newly allocated block, while TarnCryptStream works
 * directly on the caller's bytes, and CryptInPlace drives such a stream over one whole buffer. The
 * key has to be derived before the first piece, and pieces must follow in order, because the key's
 * position in the stream carries over between calls. Failures are logged here and reach the caller
 * as false.
 */
#include "pluggable/persist/tarn_data_crypto.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/log/log_record.h"
#include "platform/alloc_fault.h"
#include "platform/crypto.h"
#include "platform/status.h"

#ifndef RTS_DEFAULT_CRYPTO_PASSWORD
#error "RTS_DEFAULT_CRYPTO_PASSWORD is a build setting (CMake cache variable RTS_CACHE_FILE_PASSWORD)"
#endif

namespace {

constexpr char16_t kLogSource[] = u"util_TarnDataCrypto";
constexpr char kDefaultPassword[] = RTS_DEFAULT_CRYPTO_PASSWORD;
// Must not exceed kWorkBufferLength: TransformPieces copies this many bytes into the work buffer
// with no further check.
constexpr uint32_t kPieceLength = 1000;
constexpr uint32_t kWorkBufferLength = 1008;
// In place there is nothing to copy: large pieces keep the calls to the provider few.
constexpr uint32_t kInPlacePieceLength = 1u << 20;
// Where the two error records of a failure are written from.
constexpr uint32_t kReportLine = 35;
constexpr uint32_t kReportErrorLine = 49;

#define CRYPTO_PROGRESS(...) RTS_LOG_MODULE(::rtslog::kModuleUtilCommon, 2, __VA_ARGS__)

// Logs the message and the failure's error code with the system's text for it.
void ReportCryptoError(const char* message, const platform::Status& failure) {
  const uint32_t code = failure.SystemError();
  const char16_t* module = rtslog::kModuleUtilCommon;
  // Tested before ErrorText, so that a disabled level costs no lookup of the system's text.
  if (!rtslog::IsEnabled(module, 5)) return;
  rtslog::Write(module, 5, kLogSource, kReportLine, "TarnDataCrypto error. ", message);
  const std::u16string text = platform::ErrorText(code);
  rtslog::Write(module, 5, kLogSource, kReportErrorLine, "error(", code, "). Msg = ", "\"", text, "\"");
}

// A failure of our own: the system's last error tells what it can (a failed allocation's).
void ReportCryptoError(const char* message) { ReportCryptoError(message, platform::SystemFailure(u"")); }

// Runs the input through the key in pieces, final flag on the last one.
bool TransformPieces(bool encrypt, platform::Rc4Key& key, const uint8_t* input, uint32_t inputSize, uint8_t* work,
                     char* output, uint32_t outputSize) {
  uint32_t done = 0;
  uint32_t written = 0;
  for (;;) {
    const uint32_t remaining = inputSize - done;
    // A full piece can be the last one: 2000 bytes go as 1000 and 1000 (final), 2500 as 1000, 1000
    // and 500 (final). Empty input still makes one final call, with length 0.
    const bool final = remaining <= kPieceLength;
    uint32_t length = final ? remaining : kPieceLength;
    if (length != 0) std::memcpy(work, input + done, length);
    // Counted before the call below, which receives length by pointer and may change it.
    done += length;
    const platform::Status done =
        encrypt ? key.Encrypt(work, &length, kWorkBufferLength, final) : key.Decrypt(work, &length, final);
    if (!done.IsOk()) {
      ReportCryptoError(encrypt ? "Error during CryptEncrypt." : "Error during CryptDecrypt.", done);
      return false;
    }
    // written never exceeds outputSize, since this check precedes each addition, so the unsigned
    // subtraction cannot wrap.
    if (length > outputSize - written) {
      ReportCryptoError("Output buffer is not enough.");
      return false;
    }
    if (length != 0) std::memcpy(output + written, work, length);
    written += length;
    if (final) return true;
  }
}

}  // namespace

// The provider, hash and key of one transformation; released in reverse order.
struct TarnCryptoSession {
  platform::CryptoProvider provider;
  platform::Md5Hash hash;
  platform::Rc4Key key;

  TarnCryptoSession() = default;
  TarnCryptoSession(const TarnCryptoSession&) = delete;
  TarnCryptoSession& operator=(const TarnCryptoSession&) = delete;
  ~TarnCryptoSession() {
    // A hash that cannot be destroyed holds no key: nothing to report.
    if (hash.Exists()) hash.Destroy().IgnoreError();
    if (key.Exists()) Report(key.Destroy(), "Error during CryptDestroyKey");
    // The provider goes last, because the hash and the key were made from it.
    if (provider.IsAcquired()) Report(provider.Release(), "Error during CryptReleaseContext");
  }

  // True when done; otherwise reports the failure.
  static bool Report(const platform::Status& done, const char* message) {
    if (!done.IsOk()) ReportCryptoError(message, done);
    return done.IsOk();
  }

  // The key from the MD5 digest of the password (null: the default one).
  bool DeriveKey(const char* password) {
    // Only null selects the default. The password must end in a zero byte, which is not hashed
    // itself: "abc" feeds three bytes to the digest.
    const char* secret = password != nullptr ? password : kDefaultPassword;
    if (!Report(provider.Acquire(), "Error during CryptAcquireContext!")) return false;
    CRYPTO_PROGRESS("A cryptographic provider has been acquired.");
    if (!Report(hash.Create(provider), "Error during CryptCreateHash!")) return false;
    CRYPTO_PROGRESS("A hash object has been created.");
    if (!Report(hash.HashData(secret, std::strlen(secret)), "Error during CryptHashData.")) return false;
    CRYPTO_PROGRESS("The password has been added to the hash.");
    if (!Report(key.DeriveFromMd5(provider, hash), "Error during CryptDeriveKey!")) return false;
    CRYPTO_PROGRESS("An encryption key is derived from the password hash.");
    // The hash has served once the key exists. Failing to destroy it fails the whole derivation,
    // even though a key was made.
    if (!Report(hash.Destroy(), "Error during CryptDestroyHash")) return false;
    return true;
  }
};

// Pairs with the malloc in CryptData. A shared_ptr given a deleter calls it for a null pointer
// too, which is what CryptData stores when it fails before allocating.
void CryptoBuffDeleter::operator()(char* block) const {
  if (block != nullptr) std::free(block);
}

bool TarnDataCrypto::EncryptData(const char* password, const void* input, uint32_t inputSize,
                                 boost::shared_ptr<char>& output, uint32_t& outputSize) {
  return CryptData(true, password, input, inputSize, output, outputSize);
}

bool TarnDataCrypto::DecryptData(const char* password, const void* input, uint32_t inputSize,
                                 boost::shared_ptr<char>& output, uint32_t& outputSize) {
  return CryptData(false, password, input, inputSize, output, outputSize);
}

bool TarnDataCrypto::CryptData(bool encrypt, const char* password, const void* input, uint32_t inputSize,
                               boost::shared_ptr<char>& output, uint32_t& outputSize) {
  TarnCryptoSession session;
  uint8_t* work = nullptr;
  char* block = nullptr;
  uint32_t size = 0;
  bool result = false;

  // Runs once: a break at any failure leads to the common end, where the output is handed over and
  // the work buffer released.
  do {
    if (input == nullptr && inputSize != 0) {
      ReportCryptoError("Input buffer is missing.");
      break;
    }
    if (!session.DeriveKey(password)) break;
    work = static_cast<uint8_t*>(std::malloc(kWorkBufferLength));
    if (work == nullptr) {
      ReportCryptoError("Out of memory.");
      break;
    }
    CRYPTO_PROGRESS("Memory has been allocated for the buffer.");
    size = inputSize;
    // Encryption asks the key how large the result will be; decryption keeps the input's size.
    // TransformPieces then treats this size as the limit of the output block.
    if (encrypt && !TarnCryptoSession::Report(session.key.EncryptedLength(&size),
                                              "Error during CryptEncrypt - count crypto size.")) {
      break;
    }
    // One byte at least, so that an empty result is a block and not a failure.
    if (!platform::fault::ShouldFailAllocation(platform::fault::AllocSite::kCryptoBuffer)) {
      // When the fault site asks for a failure, block stays null and takes the same path as a real
      // failed malloc.
      block = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    }
    if (block == nullptr) {
      ReportCryptoError("Out of memory.");
      break;
    }
    CRYPTO_PROGRESS("Memory has been allocated for output buffer.");
    result = TransformPieces(encrypt, session.key, static_cast<const uint8_t*>(input), inputSize, work, block, size);
  } while (false);

  // Also done on failure, replacing whatever the caller's pointer held. If the second piece fails,
  // the block holds the first 1000 bytes while outputSize still gives the full size.
  output.reset(block, CryptoBuffDeleter());
  outputSize = size;
  if (work != nullptr) {
    std::memset(work, 0, kWorkBufferLength);
    std::free(work);
  }
  return result;
}

bool TarnDataCrypto::CryptInPlace(bool encrypt, const char* password, void* data, uint32_t size) {
  if (data == nullptr && size != 0) {
    ReportCryptoError("Input buffer is missing.");
    return false;
  }
  TarnCryptStream stream;
  if (!stream.Begin(encrypt, password)) return false;
  auto* bytes = static_cast<uint8_t*>(data);
  uint32_t done = 0;
  for (;;) {
    const uint32_t remaining = size - done;
    // 2.5 MiB goes as 1 MiB, 1 MiB and a final 0.5 MiB.
    const bool final = remaining <= kInPlacePieceLength;
    const uint32_t length = final ? remaining : kInPlacePieceLength;
    // Earlier pieces are already transformed when a later one fails, so the buffer is then a
    // mixture and the original content is gone.
    if (!stream.Transform(bytes + done, length, final)) return false;
    done += length;
    if (final) return true;
  }
}

TarnCryptStream::TarnCryptStream() = default;

// Defined here, where TarnCryptoSession is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
TarnCryptStream::~TarnCryptStream() = default;

bool TarnCryptStream::Begin(bool encrypt, const char* password) {
  m_encrypt = encrypt;
  // A repeated Begin drops the former session and starts a new key stream from its beginning.
  m_session.reset(new (std::nothrow) TarnCryptoSession());
  if (!m_session) {
    ReportCryptoError("Out of memory.");
    return false;
  }
  if (m_session->DeriveKey(password)) return true;
  m_session.reset();
  return false;
}

bool TarnCryptStream::Transform(void* data, uint32_t size, bool final) {
  // Tested before the size, so even an empty piece fails on a stream that has no session.
  if (!m_session) {
    ReportCryptoError("No key: the stream was not begun or has failed.");
    return false;
  }
  if (data == nullptr && size != 0) {
    ReportCryptoError("Input buffer is missing.");
    return false;
  }
  // Nothing to transform; a provider may refuse a final call without a buffer.
  if (size == 0) return true;
  uint32_t length = size;
  auto* bytes = static_cast<uint8_t*>(data);
  // Encrypt is told that the buffer holds exactly size bytes, so the result has no room to grow
  // past the caller's piece.
  const platform::Status done =
      m_encrypt ? m_session->key.Encrypt(bytes, &length, size, final) : m_session->key.Decrypt(bytes, &length, final);
  if (!done.IsOk()) {
    ReportCryptoError(m_encrypt ? "Error during CryptEncrypt." : "Error during CryptDecrypt.", done);
    // After a failed call the position in the key stream is unknown. Dropping the session makes
    // later pieces fail until Begin succeeds again.
    m_session.reset();
    return false;
  }
  // A stream cipher gives back as many bytes as it was given.
  if (length != size) {
    ReportCryptoError("Output buffer is not enough.");
    m_session.reset();
    return false;
  }
  return true;
}
