// A 128-bit hash of a byte stream, fed in pieces of any size: the stand-in scan
// engine's fingerprint of a file's content.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtshost {

constexpr size_t kDigestBytes = 16;

class ContentHash {
 public:
  void Update(const uint8_t* data, size_t size);
  // The digest of everything fed since construction or the last Reset.
  void Final(uint8_t (&digest)[kDigestBytes]) const;
  void Reset() { *this = ContentHash(); }
  uint64_t Length() const { return m_length; }

 private:
  void Block(const uint8_t* block);

  uint64_t m_a = 0x6a09e667f3bcc908ull;
  uint64_t m_b = 0xbb67ae8584caa73bull;
  uint64_t m_length = 0;
  uint8_t m_tail[16] = {};
  size_t m_tailSize = 0;
};

}  // namespace rtshost
