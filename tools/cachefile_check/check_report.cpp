/*
 * Small helpers for the text and JSON printers: a name for each image kind, a record copied out of
 * its image, and fixed-width hex.
 */
#include "cachefile_check/check_report.h"

#include <cstdio>
#include <cstring>

namespace rtsinspect {

const char* KindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::kCacheFile:
      return "cache file";
    case ImageKind::kSnapshot:
      return "snapshot";
    case ImageKind::kTableDump:
      return "table dump";
  }
  return "";
}

_record_info_ Inspection::Record(const InspectedRecord& item) const {
  _record_info_ record;
  // Bounds are not checked here: offset must leave a whole record inside data.
  std::memcpy(&record, data + item.offset, sizeof(record));
  return record;
}

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(value));
  return text;
}

}  // namespace rtsinspect
