/*
 * Decodes fields at a moving offset, comparing each size with what remains instead of adding it to
 * the offset, so a huge Skip cannot wrap past the end.
 */
#include "cachefile_check/image_reader.h"

#include "pluggable/persist/snapshot_format.h"

namespace rtsinspect {

bool ImageReader::U8(uint8_t* value) {
  if (Remaining() < 1) return false;
  *value = m_data[m_offset++];
  return true;
}

bool ImageReader::U32(uint32_t* value) {
  if (Remaining() < 4) return false;
  *value = rts::LoadU32(m_data + m_offset);
  m_offset += 4;
  return true;
}

bool ImageReader::Skip(uint64_t bytes) {
  if (Remaining() < bytes) return false;
  m_offset += bytes;
  return true;
}

}  // namespace rtsinspect
