// The stand-in scan engine: reads the whole file and hashes it, so a scan costs real
// I/O and CPU. It finds one thing only: a file that holds kTestSignature anywhere is
// infected (so that a host's refusal can be shown on a harmless file); every other
// readable file is clean. Its CRC entries are
// 16-byte digests: the first of the whole content, then, for files over one segment,
// one per segment (1 MiB) from the start, up to the cache node's ten entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_walk.h"
#include "platform/status.h"
#include "rtscache/rtscache_records.h"

namespace rtshost {

constexpr uint64_t kCrcSegmentBytes = 1024 * 1024;

// The bytes the engine flags, the only "virus" it knows.
constexpr char kTestSignature[] = "RTSCACHE-TEST-SIGNATURE-5d1c0a77-NOT-A-VIRUS";

struct ScanResult {
  bool readable = false;
  bool infected = false;     // the content holds kTestSignature
  platform::Status failure;  // why, when not readable (it names no file)
  uint64_t bytes = 0;
  uint32_t entryCount = 0;
  uint8_t entries[RTS_MAX_CRC_ENTRIES][RTS_CRC_KEY_BYTES] = {};
};

// One per scanning thread: it owns its read buffer.
class ScanEngine {
 public:
  ScanEngine();
  // Reads the opened file from where it stands to its end.
  ScanResult Scan(platform::ScanFile& file);

 private:
  std::vector<uint8_t> m_buffer;
};

}  // namespace rtshost
