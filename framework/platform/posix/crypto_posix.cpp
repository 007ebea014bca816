// MD5 and RC4 on Nettle. A provider session has no state of its own here.
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/crypto.h"

namespace platform {

namespace {

constexpr uintptr_t kSession = 1;

md5_ctx* HashState(uintptr_t handle) { return reinterpret_cast<md5_ctx*>(handle); }
arcfour_ctx* KeyState(uintptr_t handle) { return reinterpret_cast<arcfour_ctx*>(handle); }

bool Fail(int code) {
  errno = code;
  return false;
}

}  // namespace

CryptoProvider::~CryptoProvider() {
  if (m_handle != 0) Release();
}

bool CryptoProvider::Acquire() {
  if (m_handle != 0) return Fail(EBUSY);
  m_handle = kSession;
  return true;
}

bool CryptoProvider::Release() {
  if (m_handle == 0) return Fail(EINVAL);
  m_handle = 0;
  return true;
}

Md5Hash::~Md5Hash() {
  if (m_handle != 0) Destroy();
}

bool Md5Hash::Create(CryptoProvider& provider) {
  if (!provider.IsAcquired() || m_handle != 0) return Fail(EINVAL);
  auto* state = new (std::nothrow) md5_ctx;
  if (state == nullptr) return Fail(ENOMEM);
  md5_init(state);
  m_handle = reinterpret_cast<uintptr_t>(state);
  return true;
}

bool Md5Hash::HashData(const void* data, size_t size) {
  if (m_handle == 0 || (data == nullptr && size != 0)) return Fail(EINVAL);
  md5_update(HashState(m_handle), size, static_cast<const uint8_t*>(data));
  return true;
}

bool Md5Hash::Destroy() {
  if (m_handle == 0) return Fail(EINVAL);
  md5_ctx* state = HashState(m_handle);
  std::memset(state, 0, sizeof(*state));
  delete state;
  m_handle = 0;
  return true;
}

Rc4Key::~Rc4Key() {
  if (m_handle != 0) Destroy();
}

bool Rc4Key::DeriveFromMd5(CryptoProvider& provider, Md5Hash& hash) {
  if (!provider.IsAcquired() || !hash.Exists() || m_handle != 0) return Fail(EINVAL);
  auto* state = new (std::nothrow) arcfour_ctx;
  if (state == nullptr) return Fail(ENOMEM);
  // The digest of a copy, so that the hash object stays as it was.
  md5_ctx finished = *HashState(hash.Handle());
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&finished, sizeof(digest), digest);
  static_assert(MD5_DIGEST_SIZE == ARCFOUR128_KEY_SIZE, "a 128-bit key is the whole digest");
  arcfour_set_key(state, ARCFOUR128_KEY_SIZE, digest);
  std::memset(digest, 0, sizeof(digest));
  std::memset(&finished, 0, sizeof(finished));
  m_handle = reinterpret_cast<uintptr_t>(state);
  return true;
}

bool Rc4Key::EncryptedLength(uint32_t* length) {
  if (m_handle == 0 || length == nullptr) return Fail(EINVAL);
  return true;  // a stream cipher: as many bytes out as in
}

bool Rc4Key::Encrypt(uint8_t* data, uint32_t* length, uint32_t bufferLength, bool /*final*/) {
  if (m_handle == 0 || length == nullptr || (data == nullptr && *length != 0)) return Fail(EINVAL);
  if (*length > bufferLength) return Fail(EMSGSIZE);
  if (*length != 0) arcfour_crypt(KeyState(m_handle), *length, data, data);
  return true;
}

bool Rc4Key::Decrypt(uint8_t* data, uint32_t* length, bool /*final*/) {
  if (m_handle == 0 || length == nullptr || (data == nullptr && *length != 0)) return Fail(EINVAL);
  if (*length != 0) arcfour_crypt(KeyState(m_handle), *length, data, data);
  return true;
}

bool Rc4Key::Destroy() {
  if (m_handle == 0) return Fail(EINVAL);
  arcfour_ctx* state = KeyState(m_handle);
  std::memset(state, 0, sizeof(*state));
  delete state;
  m_handle = 0;
  return true;
}

}  // namespace platform
