// The file whose content CRC the command-line host announces with the CRC-difference
// event (--crc-diff FILE). Input: the file's content. The event's key is the content's
// first CRC entry exactly as the scan engine records it when it scans the same file,
// followed by two zero bytes, so that the event finds what the scan put in the index.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/file_walk.h"
#include "platform/text.h"
#include "rtscache/rtscache_records.h"
#include "rtscache_host/host_actions.h"
#include "rtscache_host/scan_engine.h"
#include "support/fuzz_check.h"
#include "support/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string file = platform::Utf8ToUtf16((rtsfuzz::ScratchFolder() / "changed.bin").string());
  {
    std::ofstream out(platform::Utf16ToUtf8(file), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
  }
  uint8_t key[RTS_CRC_KEY_BYTES + 2];
  std::memset(key, 0xA5, sizeof(key));
  std::string error;
  FUZZ_CHECK(rtshost::CrcDifferenceKey(file, key, &error));
  FUZZ_CHECK(error.empty());
  platform::ScanFile opened;
  FUZZ_CHECK(opened.Open(file).IsOk());
  rtshost::ScanEngine engine;
  const rtshost::ScanResult scanned = engine.Scan(opened);
  FUZZ_CHECK(scanned.readable && scanned.bytes == size && scanned.entryCount >= 1);
  FUZZ_CHECK(std::memcmp(key, scanned.entries[0], RTS_CRC_KEY_BYTES) == 0);
  FUZZ_CHECK(key[RTS_CRC_KEY_BYTES] == 0 && key[RTS_CRC_KEY_BYTES + 1] == 0);
  return 0;
}
