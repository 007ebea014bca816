// Reads little-endian fields from a byte image, front to back, never past its end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtsinspect {

class ImageReader {
 public:
  ImageReader(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}

  uint64_t Offset() const { return m_offset; }
  uint64_t Remaining() const { return m_size - m_offset; }

  // False, and nothing consumed, when fewer bytes remain than the field needs.
  bool U8(uint8_t* value);
  bool U32(uint32_t* value);
  bool Skip(uint64_t bytes);

 private:
  const uint8_t* m_data;
  uint64_t m_size;
  uint64_t m_offset = 0;
};

}  // namespace rtsinspect
