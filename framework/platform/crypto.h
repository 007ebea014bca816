// MD5 and RC4 from the system's crypto provider. The RC4 key is derived from an MD5
// digest the way the Windows providers derive a 128-bit RC4 key without salt: the key
// is the 16-byte digest. Both backends give byte-identical output.
//
// Each object belongs to one caller; any number of them may be used on different
// threads at once. A failure's status carries the provider's error code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace platform {

// A session with the provider that holds no key container.
class CryptoProvider {
 public:
  CryptoProvider() = default;
  ~CryptoProvider();
  CryptoProvider(const CryptoProvider&) = delete;
  CryptoProvider& operator=(const CryptoProvider&) = delete;

  Status Acquire();
  // The session is gone afterwards even when the system reports a failure.
  Status Release();
  bool IsAcquired() const { return m_handle != 0; }
  uintptr_t Handle() const { return m_handle; }

 private:
  uintptr_t m_handle = 0;
};

class Md5Hash {
 public:
  Md5Hash() = default;
  ~Md5Hash();
  Md5Hash(const Md5Hash&) = delete;
  Md5Hash& operator=(const Md5Hash&) = delete;

  // REQUIRES: provider acquired.
  Status Create(CryptoProvider& provider);
  Status HashData(const void* data, size_t size);
  Status Destroy();
  bool Exists() const { return m_handle != 0; }
  uintptr_t Handle() const { return m_handle; }

 private:
  uintptr_t m_handle = 0;
};

// One RC4 key stream: successive calls continue it.
class Rc4Key {
 public:
  Rc4Key() = default;
  ~Rc4Key();
  Rc4Key(const Rc4Key&) = delete;
  Rc4Key& operator=(const Rc4Key&) = delete;

  // The 128-bit key from the digest of the data hashed so far; the hash may be
  // destroyed afterwards.
  Status DeriveFromMd5(CryptoProvider& provider, Md5Hash& hash);
  // The output length of encrypting *length bytes (for RC4 the same).
  Status EncryptedLength(uint32_t* length);
  // Transforms *length bytes in place and sets *length to the bytes produced;
  // bufferLength is the room at data. final marks the last piece of a message.
  Status Encrypt(uint8_t* data, uint32_t* length, uint32_t bufferLength, bool final);
  Status Decrypt(uint8_t* data, uint32_t* length, bool final);
  Status Destroy();
  bool Exists() const { return m_handle != 0; }

 private:
  uintptr_t m_handle = 0;
};

}  // namespace platform
