// MD5 and RC4 on Nettle. A provider session has no state of its own here.
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/crypto.h"

namespace platform {

namespace {

// Only marks a provider as acquired: it must differ from 0, which means no session, and is never
// used as a pointer.
constexpr uintptr_t kSession = 1;

// What a failure is about.
constexpr char16_t kProviderContext[] = u"crypto provider";
constexpr char16_t kHashContext[] = u"MD5 hash";
constexpr char16_t kKeyContext[] = u"RC4 key";

// Hash and key handles are heap pointers held as integers, with 0 for no state; callers check for
// 0 first.
md5_ctx* HashState(uintptr_t handle) { return reinterpret_cast<md5_ctx*>(handle); }
arcfour_ctx* KeyState(uintptr_t handle) { return reinterpret_cast<arcfour_ctx*>(handle); }

}  // namespace

CryptoProvider::~CryptoProvider() {
  if (m_handle != 0) Release().IgnoreError();
}

Status CryptoProvider::Acquire() {
  // A second Acquire fails and leaves the session held.
  if (m_handle != 0) return SystemFailure(EBUSY, kProviderContext);
  m_handle = kSession;
  return Status::Ok();
}

Status CryptoProvider::Release() {
  if (m_handle == 0) return SystemFailure(EINVAL, kProviderContext);
  m_handle = 0;
  return Status::Ok();
}

Md5Hash::~Md5Hash() {
  if (m_handle != 0) Destroy().IgnoreError();
}

// The provider is only checked, not kept. An existing state must be destroyed first, or its
// pointer would be overwritten and leak.
Status Md5Hash::Create(CryptoProvider& provider) {
  if (!provider.IsAcquired() || m_handle != 0) return SystemFailure(EINVAL, kHashContext);
  auto* state = new (std::nothrow) md5_ctx;
  if (state == nullptr) return SystemFailure(ENOMEM, kHashContext);
  md5_init(state);
  m_handle = reinterpret_cast<uintptr_t>(state);
  return Status::Ok();
}

// Successive calls add to one message: "ab" then "c" hashes as "abc". Null data is accepted only
// with size 0.
Status Md5Hash::HashData(const void* data, size_t size) {
  if (m_handle == 0 || (data == nullptr && size != 0)) return SystemFailure(EINVAL, kHashContext);
  md5_update(HashState(m_handle), size, static_cast<const uint8_t*>(data));
  return Status::Ok();
}

Status Md5Hash::Destroy() {
  if (m_handle == 0) return SystemFailure(EINVAL, kHashContext);
  md5_ctx* state = HashState(m_handle);
  std::memset(state, 0, sizeof(*state));
  delete state;
  // With the handle at 0 the destructor does not free the state again, and Create may be called
  // anew.
  m_handle = 0;
  return Status::Ok();
}

Rc4Key::~Rc4Key() {
  if (m_handle != 0) Destroy().IgnoreError();
}

// Keys the cipher with the digest of everything hashed so far. The hash can take more data or
// derive another key afterwards, and this key does not depend on it any longer.
Status Rc4Key::DeriveFromMd5(CryptoProvider& provider, Md5Hash& hash) {
  if (!provider.IsAcquired() || !hash.Exists() || m_handle != 0) return SystemFailure(EINVAL, kKeyContext);
  auto* state = new (std::nothrow) arcfour_ctx;
  if (state == nullptr) return SystemFailure(ENOMEM, kKeyContext);
  // The digest of a copy, so that the hash object stays as it was.
  md5_ctx finished = *HashState(hash.Handle());
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&finished, sizeof(digest), digest);
  static_assert(MD5_DIGEST_SIZE == ARCFOUR128_KEY_SIZE, "a 128-bit key is the whole digest");
  arcfour_set_key(state, ARCFOUR128_KEY_SIZE, digest);
  std::memset(digest, 0, sizeof(digest));
  std::memset(&finished, 0, sizeof(finished));
  m_handle = reinterpret_cast<uintptr_t>(state);
  return Status::Ok();
}

// Leaves the length as given: 100 bytes stay 100.
Status Rc4Key::EncryptedLength(uint32_t* length) {
  if (m_handle == 0 || length == nullptr) return SystemFailure(EINVAL, kKeyContext);
  return Status::Ok();  // a stream cipher: as many bytes out as in
}

// Works in place and advances the key stream, so consecutive calls continue one stream: 10 bytes
// then 6 encrypt as 16 at once would. The final flag changes nothing: there is no padding, and the
// stream does not restart.
Status Rc4Key::Encrypt(uint8_t* data, uint32_t* length, uint32_t bufferLength, bool /*final*/) {
  if (m_handle == 0 || length == nullptr || (data == nullptr && *length != 0))
    return SystemFailure(EINVAL, kKeyContext);
  // Checked before any data is touched: length 16 with a buffer of 8 fails and leaves the stream
  // where it was.
  if (*length > bufferLength) return SystemFailure(EMSGSIZE, kKeyContext);
  if (*length != 0) arcfour_crypt(KeyState(m_handle), *length, data, data);
  return Status::Ok();
}

// RC4 XORs with its key stream, so this is the same operation as Encrypt. It must start at the
// stream position the data was encrypted at; a key that has just encrypted is already past it, so
// use another key derived from the same hash.
Status Rc4Key::Decrypt(uint8_t* data, uint32_t* length, bool /*final*/) {
  if (m_handle == 0 || length == nullptr || (data == nullptr && *length != 0))
    return SystemFailure(EINVAL, kKeyContext);
  if (*length != 0) arcfour_crypt(KeyState(m_handle), *length, data, data);
  return Status::Ok();
}

Status Rc4Key::Destroy() {
  if (m_handle == 0) return SystemFailure(EINVAL, kKeyContext);
  arcfour_ctx* state = KeyState(m_handle);
  std::memset(state, 0, sizeof(*state));
  delete state;
  m_handle = 0;
  return Status::Ok();
}

}  // namespace platform
