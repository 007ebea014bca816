// The byte formats of the fuzz inputs: a reader that takes values from the front of an
// input (a value the input cannot supply reads as zeros), and the writer that the
// corpus generator uses to make inputs of the same format. Integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rtsfuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  bool Empty() const { return m_pos >= m_size; }
  size_t Remaining() const { return m_size - m_pos; }
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  bool Bool() { return (U8() & 1) != 0; }
  // A length: one byte, or 0xFF followed by 16 bits for longer ones.
  uint32_t Length();
  // Up to count bytes (fewer at the end of the input).
  std::vector<uint8_t> Bytes(size_t count);
  // Up to count UTF-16 units, two bytes each (fewer at the end of the input).
  std::u16string Text16(size_t count);
  // Everything that is left.
  std::vector<uint8_t> Rest();

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

class SeedWriter {
 public:
  SeedWriter& U8(uint8_t value);
  SeedWriter& U16(uint16_t value);
  SeedWriter& U32(uint32_t value);
  SeedWriter& U64(uint64_t value);
  SeedWriter& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
  SeedWriter& Length(uint32_t length);
  SeedWriter& Bytes(const void* data, size_t size);
  SeedWriter& Bytes(const std::string& bytes) { return Bytes(bytes.data(), bytes.size()); }
  SeedWriter& Text16(const std::u16string& text);

  const std::string& Data() const { return m_bytes; }

 private:
  std::string m_bytes;
};

}  // namespace rtsfuzz
