/*
 * Wraps the Windows CryptoAPI for MD5 hashing and RC4 encryption. The calls build on each other: a
 * CryptoProvider is acquired, an Md5Hash is created from it and fed through HashData, and an
 * Rc4Key is derived from that hash before it encrypts or decrypts. Each object holds one handle,
 * with 0 for none, and its destructor gives up a handle still held. Failures come back as a Status
 * whose context names the provider, the hash or the key.
 */
#include <algorithm>

#include "platform/crypto.h"
#include "platform/win32/win32_api.h"
// After <windows.h>; left out of it by WIN32_LEAN_AND_MEAN.
#include <wincrypt.h>

namespace platform {

static_assert(sizeof(HCRYPTPROV) <= sizeof(uintptr_t) && sizeof(HCRYPTHASH) <= sizeof(uintptr_t) &&
                  sizeof(HCRYPTKEY) <= sizeof(uintptr_t),
              "CryptoAPI handles must fit the handle fields");

namespace {

// A 128-bit key: the whole MD5 digest, with no salt (salt is only added to 40-bit keys).
constexpr DWORD kRc4KeyFlags = (128u << 16) | CRYPT_NO_SALT;

// What a failure is about.
constexpr char16_t kProviderContext[] = u"crypto provider";
constexpr char16_t kHashContext[] = u"MD5 hash";
constexpr char16_t kKeyContext[] = u"RC4 key";

}  // namespace

CryptoProvider::~CryptoProvider() {
  if (m_handle != 0) Release().IgnoreError();
}

// The Enhanced provider has 128-bit RC4 on every Windows; the default RSA provider of
// old systems (the Base one) stops at 56 bits.
Status CryptoProvider::Acquire() {
  // Acquiring again would overwrite the handle and leak the context it stands for.
  if (m_handle != 0) return SystemFailure(ERROR_BUSY, kProviderContext);
  HCRYPTPROV provider = 0;
  // CRYPT_VERIFYCONTEXT asks for a context without a stored key container: the keys here are
  // derived, not kept.
  if (!CryptAcquireContextW(&provider, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
    return SystemFailure(kProviderContext);
  m_handle = static_cast<uintptr_t>(provider);
  return Status::Ok();
}

Status CryptoProvider::Release() {
  if (m_handle == 0) return SystemFailure(ERROR_INVALID_HANDLE, kProviderContext);
  const HCRYPTPROV provider = static_cast<HCRYPTPROV>(m_handle);
  // Cleared before the call, so that after a failed release the destructor does not try the same
  // handle again.
  m_handle = 0;
  if (!CryptReleaseContext(provider, 0)) return SystemFailure(kProviderContext);
  return Status::Ok();
}

Md5Hash::~Md5Hash() {
  if (m_handle != 0) Destroy().IgnoreError();
}

// The hash lives in the provider's context, so destroy it before the provider is released.
Status Md5Hash::Create(CryptoProvider& provider) {
  if (!provider.IsAcquired() || m_handle != 0) return SystemFailure(ERROR_INVALID_HANDLE, kHashContext);
  HCRYPTHASH hash = 0;
  if (!CryptCreateHash(static_cast<HCRYPTPROV>(provider.Handle()), CALG_MD5, 0, 0, &hash))
    return SystemFailure(kHashContext);
  m_handle = static_cast<uintptr_t>(hash);
  return Status::Ok();
}

Status Md5Hash::HashData(const void* data, size_t size) {
  if (m_handle == 0) return SystemFailure(ERROR_INVALID_HANDLE, kHashContext);
  // A null pointer is accepted with size 0, as empty input.
  if (data == nullptr && size != 0) return SystemFailure(ERROR_INVALID_PARAMETER, kHashContext);
  const BYTE* bytes = static_cast<const BYTE*>(data);
  // CryptHashData takes 32-bit lengths.
  do {
    // Pieces are at most 1 GiB: 2.5 GiB goes in as 1, 1 and 0.5. Size 0 still makes one call, with
    // length 0. If a later piece fails, the earlier ones are already part of the hash.
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 0x40000000u));
    if (!CryptHashData(static_cast<HCRYPTHASH>(m_handle), bytes, piece, 0)) return SystemFailure(kHashContext);
    bytes += piece;
    size -= piece;
  } while (size > 0);
  return Status::Ok();
}

Status Md5Hash::Destroy() {
  if (m_handle == 0) return SystemFailure(ERROR_INVALID_HANDLE, kHashContext);
  const HCRYPTHASH hash = static_cast<HCRYPTHASH>(m_handle);
  m_handle = 0;
  if (!CryptDestroyHash(hash)) return SystemFailure(kHashContext);
  return Status::Ok();
}

Rc4Key::~Rc4Key() {
  if (m_handle != 0) Destroy().IgnoreError();
}

// Deriving the key finishes the hash: CryptoAPI takes no more data into it afterwards, so all
// HashData calls come first.
Status Rc4Key::DeriveFromMd5(CryptoProvider& provider, Md5Hash& hash) {
  if (!provider.IsAcquired() || !hash.Exists() || m_handle != 0)
    return SystemFailure(ERROR_INVALID_HANDLE, kKeyContext);
  HCRYPTKEY key = 0;
  if (!CryptDeriveKey(static_cast<HCRYPTPROV>(provider.Handle()), CALG_RC4, static_cast<HCRYPTHASH>(hash.Handle()),
                      kRc4KeyFlags, &key))
    return SystemFailure(kKeyContext);
  m_handle = static_cast<uintptr_t>(key);
  return Status::Ok();
}

// Asked without data, CryptEncrypt only reports the length; not final, so that the key
// stream is left as it is. Some providers take the length from the buffer size then.
Status Rc4Key::EncryptedLength(uint32_t* length) {
  if (m_handle == 0 || length == nullptr) return SystemFailure(ERROR_INVALID_PARAMETER, kKeyContext);
  // Works on a copy, so the caller's length changes only on success.
  DWORD size = *length;
  if (!CryptEncrypt(static_cast<HCRYPTKEY>(m_handle), 0, FALSE, 0, nullptr, &size, *length))
    return SystemFailure(kKeyContext);
  *length = size;
  return Status::Ok();
}

// Encrypts in place: *length is the number of bytes to encrypt on entry and the number produced on
// return, while bufferLength is the room at data. With final false the key stream runs on into the
// next call, so pieces must be decrypted in the order they were encrypted.
Status Rc4Key::Encrypt(uint8_t* data, uint32_t* length, uint32_t bufferLength, bool final) {
  if (m_handle == 0 || length == nullptr || (data == nullptr && *length != 0))
    return SystemFailure(ERROR_INVALID_PARAMETER, kKeyContext);
  DWORD size = *length;
  if (!CryptEncrypt(static_cast<HCRYPTKEY>(m_handle), 0, final ? TRUE : FALSE, 0, data, &size, bufferLength))
    return SystemFailure(kKeyContext);
  *length = size;
  return Status::Ok();
}

// The counterpart of Encrypt, also in place; it needs no buffer size because the result is never
// longer than the input.
Status Rc4Key::Decrypt(uint8_t* data, uint32_t* length, bool final) {
  if (m_handle == 0 || length == nullptr || (data == nullptr && *length != 0))
    return SystemFailure(ERROR_INVALID_PARAMETER, kKeyContext);
  DWORD size = *length;
  if (!CryptDecrypt(static_cast<HCRYPTKEY>(m_handle), 0, final ? TRUE : FALSE, 0, data, &size))
    return SystemFailure(kKeyContext);
  *length = size;
  return Status::Ok();
}

Status Rc4Key::Destroy() {
  if (m_handle == 0) return SystemFailure(ERROR_INVALID_HANDLE, kKeyContext);
  const HCRYPTKEY key = static_cast<HCRYPTKEY>(m_handle);
  // Cleared first, as in the other two classes; the object can then derive a new key even if
  // destroying this one fails.
  m_handle = 0;
  if (!CryptDestroyKey(key)) return SystemFailure(kKeyContext);
  return Status::Ok();
}

}  // namespace platform
