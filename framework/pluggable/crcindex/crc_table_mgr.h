// The CRC index: an in-memory SQLite table from CRC keys to path hashes.
#pragma once

#include <cstdint>

class CCRCTableMgr {
 public:
  CCRCTableMgr() = default;
};
