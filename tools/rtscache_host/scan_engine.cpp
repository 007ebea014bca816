#include "rtscache_host/scan_engine.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "rtscache_host/content_hash.h"

namespace rtshost {

namespace {

constexpr size_t kReadBytes = 256 * 1024;
constexpr size_t kSignatureBytes = sizeof(kTestSignature) - 1;
static_assert(RTS_CRC_KEY_BYTES == kDigestBytes, "a CRC entry is one digest");

// Looks for the signature in the bytes read, also across the boundary of two reads:
// the last bytes of each read are kept in front of the next one.
class SignatureSearch {
 public:
  SignatureSearch() : m_searcher(kTestSignature, kTestSignature + kSignatureBytes) {}

  void Update(const uint8_t* data, size_t size) {
    if (m_found || size == 0) return;
    const char* bytes = reinterpret_cast<const char*>(data);
    // The seam: the kept tail and the head of this read.
    const size_t head = std::min(size, kSignatureBytes - 1);
    // Tail and head are each at most 43 bytes, one less than the 44-byte signature, so the seam
    // needs at most 86 of its 88 bytes.
    std::memcpy(m_seam + m_kept, bytes, head);
    const char* seamBegin = m_seam;
    const char* seamEnd = m_seam + m_kept + head;
    if (std::search(seamBegin, seamEnd, m_searcher) != seamEnd) m_found = true;
    if (!m_found && std::search(bytes, bytes + size, m_searcher) != bytes + size) m_found = true;
    // Keep the last bytes (up to the signature's length less one) for the next seam.
    if (size >= kSignatureBytes - 1) {
      m_kept = kSignatureBytes - 1;
      std::memcpy(m_seam, bytes + size - m_kept, m_kept);
    } else {
      // A short read adds to the tail instead of replacing it: 30 bytes kept and 20 read make 50,
      // of which the last 43 move to the front. The ranges can overlap, hence memmove.
      const size_t total = m_kept + size;
      const size_t keep = std::min(total, kSignatureBytes - 1);
      std::memmove(m_seam, m_seam + total - keep, keep);
      m_kept = keep;
    }
  }
  bool Found() const { return m_found; }

 private:
  std::boyer_moore_horspool_searcher<const char*> m_searcher;
  char m_seam[2 * kSignatureBytes] = {};
  size_t m_kept = 0;
  bool m_found = false;
};

}  // namespace

EngineAnswer HashEngine::Judge(const platform::ScanFile&, const ContentSeen& seen, EngineMessages*) const {
  if (!seen.holdsTestSignature) return EngineAnswer{};
  return EngineAnswer{Verdict::kFound, kTestSignatureName};
}

ScanEngine::ScanEngine() : m_buffer(kReadBytes) {}

ScanEngine::ScanEngine(const EngineSlot& slot, ScanPolicy policy)
    : m_slot(&slot), m_policy(policy), m_buffer(kReadBytes) {}

void ScanEngine::WaitForEngine() const {
  if (m_slot != nullptr) m_slot->Wait(nullptr);
}

ScanResult ScanEngine::Scan(platform::ScanFile& file) {
  ScanResult result;
  ContentHash whole;
  ContentHash segment;
  SignatureSearch signature;
  uint32_t segments = 0;
  for (;;) {
    size_t got = 0;
    result.failure = file.Read(m_buffer.data(), m_buffer.size(), &got);
    // The verdict still has its initial clean value here, so callers must test readable or clean
    // first.
    if (!result.failure.IsOk()) return result;
    whole.Update(m_buffer.data(), got);
    signature.Update(m_buffer.data(), got);
    // Segment digests, cut at exact segment boundaries whatever the read size.
    size_t done = 0;
    while (done < got) {
      const uint64_t room = kCrcSegmentBytes - segment.Length();
      const size_t take = got - done < room ? got - done : static_cast<size_t>(room);
      segment.Update(m_buffer.data() + done, take);
      done += take;
      if (segment.Length() == kCrcSegmentBytes) {
        // Segments past the last entry are still counted and reset, but their digests are dropped.
        if (1 + segments < RTS_MAX_CRC_ENTRIES) segment.Final(result.entries[1 + segments]);
        ++segments;
        segment.Reset();
      }
    }
    // A block that is not full is taken as the end of the file.
    if (got < m_buffer.size()) break;
  }
  result.readable = true;
  result.bytes = whole.Length();
  whole.Final(result.entries[0]);
  uint32_t count = 1;
  // A file of exactly 1 MiB keeps one entry, as its segment digest would repeat the whole. At 2.5
  // MiB there are four: the whole, two full segments and the remaining half.
  if (result.bytes > kCrcSegmentBytes) {
    if (segment.Length() != 0) {
      if (1 + segments < RTS_MAX_CRC_ENTRIES) segment.Final(result.entries[1 + segments]);
      ++segments;
    }
    count += segments;
  }
  result.entryCount = count < RTS_MAX_CRC_ENTRIES ? count : RTS_MAX_CRC_ENTRIES;

  const ContentSeen seen{signature.Found()};
  EngineAnswer answer;
  if (m_slot == nullptr) {
    answer = HashEngine().Judge(file, seen, m_messages);
  } else {
    std::string error;
    result.judgedBy = m_slot->Wait(&error);
    // When no engine loaded, the slot's error text becomes the result's name.
    answer = result.judgedBy ? result.judgedBy->Judge(file, seen, m_messages) : EngineAnswer{Verdict::kError, error};
  }
  result.verdict = answer.verdict;
  result.name = std::move(answer.name);
  result.repeatable = answer.repeatable && result.verdict == Verdict::kLimit;
  result.clean = result.verdict == Verdict::kClean || (result.verdict == Verdict::kLimit && m_policy.limitIsClean) ||
                 (result.verdict == Verdict::kError && m_policy.errorIsClean);
  return result;
}

}  // namespace rtshost
