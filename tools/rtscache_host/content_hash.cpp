/*
 * Hashes a stream in 16-byte blocks over two 64-bit states, with a tail buffer that carries
 * incomplete blocks between Update calls, so the way the input is cut does not affect the digest.
 * Changing a constant or a step changes the digests, and saved index files would then be refused
 * as damaged.
 */
#include "rtscache_host/content_hash.h"

#include <cstring>

namespace rtshost {

namespace {

constexpr uint64_t kPrime1 = 0x9e3779b185ebca87ull;
constexpr uint64_t kPrime2 = 0xc2b2ae3d27d4eb4full;

uint64_t Rotl(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

// Little-endian whatever the machine, so a file has one digest everywhere.
uint64_t Load64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

uint64_t Finish(uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdull;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ull;
  value ^= value >> 33;
  return value;
}

}  // namespace

void ContentHash::Block(const uint8_t* block) {
  m_a = Rotl(m_a ^ (Load64(block) * kPrime1), 29) * kPrime2 + m_b;
  // This uses the m_a just computed, so the two lines cannot be swapped.
  m_b = Rotl(m_b ^ (Load64(block + 8) * kPrime2), 31) * kPrime1 + m_a;
}

void ContentHash::Update(const uint8_t* data, size_t size) {
  m_length += size;
  if (m_tailSize != 0) {
    // With 10 bytes waiting, a piece of 20 gives 6 to complete the block and leaves 14 as the new
    // tail.
    const size_t take = size < 16 - m_tailSize ? size : 16 - m_tailSize;
    std::memcpy(m_tail + m_tailSize, data, take);
    m_tailSize += take;
    data += take;
    size -= take;
    if (m_tailSize < 16) return;
    Block(m_tail);
    m_tailSize = 0;
  }
  for (; size >= 16; data += 16, size -= 16) Block(data);
  if (size != 0) std::memcpy(m_tail, data, size);
  m_tailSize = size;
}

void ContentHash::Final(uint8_t (&digest)[kDigestBytes]) const {
  // Working on a copy lets the caller go on feeding data afterwards.
  ContentHash last = *this;
  uint8_t block[16] = {};
  std::memcpy(block, m_tail, m_tailSize);
  last.Block(block);
  // Zero padding makes tails of one and two zero bytes look alike; mixing in the length tells them
  // apart.
  const uint64_t a = Finish(last.m_a ^ m_length);
  const uint64_t b = Finish(last.m_b + a + (m_length * kPrime1));
  const uint64_t words[2] = {Finish(a + b), b};
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < 8; ++i) digest[w * 8 + i] = static_cast<uint8_t>(words[w] >> (8 * i));
  }
}

}  // namespace rtshost
