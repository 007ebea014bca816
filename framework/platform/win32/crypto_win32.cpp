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

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

}  // namespace

CryptoProvider::~CryptoProvider() {
  if (m_handle != 0) Release();
}

// The Enhanced provider has 128-bit RC4 on every Windows; the default RSA provider of
// old systems (the Base one) stops at 56 bits.
bool CryptoProvider::Acquire() {
  if (m_handle != 0) return Fail(ERROR_BUSY);
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return false;
  m_handle = static_cast<uintptr_t>(provider);
  return true;
}

bool CryptoProvider::Release() {
  if (m_handle == 0) return Fail(ERROR_INVALID_HANDLE);
  const HCRYPTPROV provider = static_cast<HCRYPTPROV>(m_handle);
  m_handle = 0;
  return CryptReleaseContext(provider, 0) != 0;
}

Md5Hash::~Md5Hash() {
  if (m_handle != 0) Destroy();
}

bool Md5Hash::Create(CryptoProvider& provider) {
  if (!provider.IsAcquired() || m_handle != 0) return Fail(ERROR_INVALID_HANDLE);
  HCRYPTHASH hash = 0;
  if (!CryptCreateHash(static_cast<HCRYPTPROV>(provider.Handle()), CALG_MD5, 0, 0, &hash)) return false;
  m_handle = static_cast<uintptr_t>(hash);
  return true;
}

bool Md5Hash::HashData(const void* data, size_t size) {
  if (m_handle == 0) return Fail(ERROR_INVALID_HANDLE);
  if (data == nullptr && size != 0) return Fail(ERROR_INVALID_PARAMETER);
  const BYTE* bytes = static_cast<const BYTE*>(data);
  // CryptHashData takes 32-bit lengths.
  do {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 0x40000000u));
    if (!CryptHashData(static_cast<HCRYPTHASH>(m_handle), bytes, piece, 0)) return false;
    bytes += piece;
    size -= piece;
  } while (size > 0);
  return true;
}

bool Md5Hash::Destroy() {
  if (m_handle == 0) return Fail(ERROR_INVALID_HANDLE);
  const HCRYPTHASH hash = static_cast<HCRYPTHASH>(m_handle);
  m_handle = 0;
  return CryptDestroyHash(hash) != 0;
}

Rc4Key::~Rc4Key() {
  if (m_handle != 0) Destroy();
}

bool Rc4Key::DeriveFromMd5(CryptoProvider& provider, Md5Hash& hash) {
  if (!provider.IsAcquired() || !hash.Exists() || m_handle != 0) return Fail(ERROR_INVALID_HANDLE);
  HCRYPTKEY key = 0;
  if (!CryptDeriveKey(static_cast<HCRYPTPROV>(provider.Handle()), CALG_RC4, static_cast<HCRYPTHASH>(hash.Handle()),
                      kRc4KeyFlags, &key))
    return false;
  m_handle = static_cast<uintptr_t>(key);
  return true;
}

// Asked without data, CryptEncrypt only reports the length; not final, so that the key
// stream is left as it is. Some providers take the length from the buffer size then.
bool Rc4Key::EncryptedLength(uint32_t* length) {
  if (m_handle == 0 || length == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  DWORD size = *length;
  if (!CryptEncrypt(static_cast<HCRYPTKEY>(m_handle), 0, FALSE, 0, nullptr, &size, *length)) return false;
  *length = size;
  return true;
}

bool Rc4Key::Encrypt(uint8_t* data, uint32_t* length, uint32_t bufferLength, bool final) {
  if (m_handle == 0 || length == nullptr || (data == nullptr && *length != 0)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD size = *length;
  if (!CryptEncrypt(static_cast<HCRYPTKEY>(m_handle), 0, final ? TRUE : FALSE, 0, data, &size, bufferLength))
    return false;
  *length = size;
  return true;
}

bool Rc4Key::Decrypt(uint8_t* data, uint32_t* length, bool final) {
  if (m_handle == 0 || length == nullptr || (data == nullptr && *length != 0)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD size = *length;
  if (!CryptDecrypt(static_cast<HCRYPTKEY>(m_handle), 0, final ? TRUE : FALSE, 0, data, &size)) return false;
  *length = size;
  return true;
}

bool Rc4Key::Destroy() {
  if (m_handle == 0) return Fail(ERROR_INVALID_HANDLE);
  const HCRYPTKEY key = static_cast<HCRYPTKEY>(m_handle);
  m_handle = 0;
  return CryptDestroyKey(key) != 0;
}

}  // namespace platform
