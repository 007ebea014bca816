/*
 * Turns fuzz bytes into values and values back into bytes of the same layout. Reads go through U8
 * or Bytes, which share one position and never pass the end, so the wider reads are smaller ones
 * in sequence and need no bounds checks. The writer appends to one string and returns itself, so
 * calls chain in the order the reader will take them.
 */
#include "support/fuzz_bytes.h"

namespace rtsfuzz {

uint8_t FuzzInput::U8() { return m_pos < m_size ? m_data[m_pos++] : 0; }

uint16_t FuzzInput::U16() {
  // Read in its own statement because the operands of | have no fixed order. A lone last byte 0x12
  // gives 0x0012.
  const uint16_t low = U8();
  return static_cast<uint16_t>(low | U8() << 8);
}

uint32_t FuzzInput::U32() {
  const uint32_t low = U16();
  return low | static_cast<uint32_t>(U16()) << 16;
}

uint64_t FuzzInput::U64() {
  const uint64_t low = U32();
  return low | static_cast<uint64_t>(U32()) << 32;
}

uint32_t FuzzInput::Length() {
  const uint8_t first = U8();
  return first == 0xFF ? U16() : first;
}

std::vector<uint8_t> FuzzInput::Bytes(size_t count) {
  const size_t n = count < Remaining() ? count : Remaining();
  std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + n);
  m_pos += n;
  return out;
}

std::u16string FuzzInput::Text16(size_t count) {
  // Clamped before the reserve, so a large length in a short input allocates little. An odd last
  // byte stays unread.
  if (count > Remaining() / 2) count = Remaining() / 2;
  std::u16string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(static_cast<char16_t>(U16()));
  return out;
}

std::vector<uint8_t> FuzzInput::Rest() { return Bytes(Remaining()); }

SeedWriter& SeedWriter::U8(uint8_t value) {
  m_bytes.push_back(static_cast<char>(value));
  return *this;
}

SeedWriter& SeedWriter::U16(uint16_t value) {
  return U8(static_cast<uint8_t>(value)).U8(static_cast<uint8_t>(value >> 8));
}

SeedWriter& SeedWriter::U32(uint32_t value) {
  return U16(static_cast<uint16_t>(value)).U16(static_cast<uint16_t>(value >> 16));
}

SeedWriter& SeedWriter::U64(uint64_t value) {
  return U32(static_cast<uint32_t>(value)).U32(static_cast<uint32_t>(value >> 32));
}

SeedWriter& SeedWriter::Length(uint32_t length) {
  // 255 itself takes the long form, FF FF 00, because a first byte of 0xFF is the marker. The long
  // form holds at most 65535.
  if (length < 0xFF) return U8(static_cast<uint8_t>(length));
  return U8(0xFF).U16(static_cast<uint16_t>(length));
}

SeedWriter& SeedWriter::Bytes(const void* data, size_t size) {
  m_bytes.append(static_cast<const char*>(data), size);
  return *this;
}

SeedWriter& SeedWriter::Text16(const std::u16string& text) {
  for (char16_t unit : text) U16(static_cast<uint16_t>(unit));
  return *this;
}

}  // namespace rtsfuzz
