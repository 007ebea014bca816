// Encryption of byte buffers under a password: RC4 under a key derived from the MD5
// digest of the password, over the whole buffer as one key stream. Stateless; any
// number of threads may encrypt and decrypt at once.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <memory>

// Releases an output block of TarnDataCrypto.
struct CryptoBuffDeleter {
  void operator()(char* block) const;
};

class TarnDataCrypto {
 public:
  // A null password stands for the default one, a build setting.
  // On true the output holds exactly the transformed input (as many bytes as the
  // input); on false its content must not be used. The caller owns the output block
  // (possibly null) whatever the result.
  static bool EncryptData(const char* password, const void* input, uint32_t inputSize, boost::shared_ptr<char>& output,
                          uint32_t& outputSize);
  static bool DecryptData(const char* password, const void* input, uint32_t inputSize, boost::shared_ptr<char>& output,
                          uint32_t& outputSize);
  static bool CryptData(bool encrypt, const char* password, const void* input, uint32_t inputSize,
                        boost::shared_ptr<char>& output, uint32_t& outputSize);
  // The same transformation over the caller's bytes, in place: the cache file's image
  // is encrypted and decrypted without a second copy of it.
  static bool CryptInPlace(bool encrypt, const char* password, void* data, uint32_t size);
};

struct TarnCryptoSession;

// One in-place transformation fed piece by piece, in order: the key stream runs on from
// one piece to the next, so the bytes are those of CryptInPlace over the whole (the
// cache file's image is encrypted as it is written). One caller, one thread.
class TarnCryptStream {
 public:
  TarnCryptStream();
  ~TarnCryptStream();
  TarnCryptStream(const TarnCryptStream&) = delete;
  TarnCryptStream& operator=(const TarnCryptStream&) = delete;

  // A null password stands for the default one.
  bool Begin(bool encrypt, const char* password);
  // final marks the last piece. False: the stream is spent and the piece's content must
  // not be used.
  bool Transform(void* data, uint32_t size, bool final);

 private:
  std::unique_ptr<TarnCryptoSession> m_session;
  bool m_encrypt = true;
};
