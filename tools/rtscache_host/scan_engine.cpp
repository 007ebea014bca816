#include "rtscache_host/scan_engine.h"

#include "platform/last_error.h"
#include "rtscache_host/content_hash.h"

namespace rtshost {

namespace {

constexpr size_t kReadBytes = 256 * 1024;
static_assert(kRtsCrcKeyBytes == kDigestBytes, "a CRC entry is one digest");

}  // namespace

ScanEngine::ScanEngine() : m_buffer(kReadBytes) {}

ScanResult ScanEngine::Scan(platform::ScanFile& file) {
  ScanResult result;
  ContentHash whole;
  ContentHash segment;
  uint32_t segments = 0;
  for (;;) {
    size_t got = 0;
    if (!file.Read(m_buffer.data(), m_buffer.size(), &got)) {
      result.errorCode = platform::LastErrorCode();
      return result;
    }
    whole.Update(m_buffer.data(), got);
    // Segment digests, cut at exact segment boundaries whatever the read size.
    size_t done = 0;
    while (done < got) {
      const uint64_t room = kCrcSegmentBytes - segment.Length();
      const size_t take = got - done < room ? got - done : static_cast<size_t>(room);
      segment.Update(m_buffer.data() + done, take);
      done += take;
      if (segment.Length() == kCrcSegmentBytes) {
        if (1 + segments < kRtsMaxCrcEntries) segment.Final(result.entries[1 + segments]);
        ++segments;
        segment.Reset();
      }
    }
    if (got < m_buffer.size()) break;
  }
  result.readable = true;
  result.bytes = whole.Length();
  whole.Final(result.entries[0]);
  uint32_t count = 1;
  if (result.bytes > kCrcSegmentBytes) {
    if (segment.Length() != 0) {
      if (1 + segments < kRtsMaxCrcEntries) segment.Final(result.entries[1 + segments]);
      ++segments;
    }
    count += segments;
  }
  result.entryCount = count < kRtsMaxCrcEntries ? count : kRtsMaxCrcEntries;
  return result;
}

}  // namespace rtshost
