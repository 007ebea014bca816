#include "pluggable/persist/record_copy.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/alloc_fault.h"

namespace {

constexpr size_t kKeyBytes = sizeof(_record_info_::szFileName);
// Append and ExpandTo copy the fields from offset kKeyBytes, which relies on szFileName being the
// first member of the record.
constexpr size_t kFieldBytes = sizeof(_record_info_) - kKeyBytes;  // what follows the key buffer
constexpr size_t kChunkBytes = size_t{1} << 20;
// A copied record: a 16-bit head (characters kept; kNarrow: a byte each), the fields,
// the characters.
constexpr uint16_t kNarrow = 0x8000;
constexpr size_t kLargestCopy = 2 + kFieldBytes + kKeyBytes;
static_assert(kKeyBytes == 2 * kRtsMaxPath, "a key buffer of 16-bit characters");

const uint8_t kZeros[kKeyBytes] = {};

// Characters of the key buffer to keep: the key's, when only zeros follow it.
uint16_t KeptCharacters(const _record_info_& record) {
  // For a length of 10 in a 260-character buffer, the 500 bytes after the key are compared.
  // Anything nonzero there, or a length of 260 or more, keeps the whole buffer, so no byte is
  // lost.
  const uint32_t length = record.uiFileNameLength;
  if (length < kRtsMaxPath) {
    const auto* tail = reinterpret_cast<const uint8_t*>(record.szFileName + length);
    if (std::memcmp(tail, kZeros, kKeyBytes - 2 * size_t{length}) == 0) return static_cast<uint16_t>(length);
  }
  return static_cast<uint16_t>(kRtsMaxPath);
}

bool IsNarrow(const char16_t* text, size_t count) {
  char16_t high = 0;
  // The combined bits stay below 0x100 only if every unit does, so one comparison after the loop
  // is enough.
  for (size_t i = 0; i < count; ++i) high |= text[i];
  return high < 0x100;
}

}  // namespace

void CRecordCopy::Chunk::Free::operator()(uint8_t* block) const { std::free(block); }

bool CRecordCopy::Hand() {
  if (m_filling.bytes == nullptr) return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  try {
    m_ready.push_back(std::move(m_filling));
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_filling = Chunk(nullptr);
  m_handed.notify_one();
  return true;
}

bool CRecordCopy::Append(const _record_info_& record) {
  if (m_filling.bytes == nullptr || kChunkBytes - m_filling.used < kLargestCopy) {
    if (!Hand()) return false;
    if (platform::fault::ShouldFailAllocation(platform::fault::AllocSite::kSnapshotImage)) return false;
    auto* block = static_cast<uint8_t*>(std::malloc(kChunkBytes));
    if (block == nullptr) return false;
    m_filling = Chunk(block);
  }
  Chunk& chunk = m_filling;
  uint8_t* at = chunk.bytes.get() + chunk.used;
  const uint16_t kept = KeptCharacters(record);
  const bool narrow = IsNarrow(record.szFileName, kept);
  const uint16_t head = static_cast<uint16_t>(kept | (narrow ? kNarrow : 0));
  std::memcpy(at, &head, 2);
  std::memcpy(at + 2, reinterpret_cast<const uint8_t*>(&record) + kKeyBytes, kFieldBytes);
  uint8_t* text = at + 2 + kFieldBytes;
  if (narrow) {
    for (size_t i = 0; i < kept; ++i) text[i] = static_cast<uint8_t>(record.szFileName[i]);
  } else {
    std::memcpy(text, record.szFileName, 2 * size_t{kept});
  }
  chunk.used += 2 + kFieldBytes + (narrow ? 1 : 2) * size_t{kept};
  return true;
}

bool CRecordCopy::Close() {
  const bool handed = Hand();
  if (!handed) m_filling = Chunk(nullptr);  // dropped: the copy is incomplete
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = true;
  m_handed.notify_one();
  return handed;
}

bool CRecordCopy::ExpandTo(std::streambuf& out) {
  bool ok = true;
  std::vector<Chunk> taken;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_handed.wait(lock, [&] { return m_closed || !m_ready.empty(); });
      if (m_ready.empty()) {
        m_closed = false;
        break;
      }
      taken.swap(m_ready);
    }
    for (Chunk& chunk : taken) {
      const uint8_t* at = chunk.bytes.get();
      const uint8_t* const end = at + chunk.used;
      while (ok && at < end) {
        uint16_t head = 0;
        std::memcpy(&head, at, 2);
        const size_t kept = head & ~kNarrow;
        _record_info_ record;
        auto* bytes = reinterpret_cast<uint8_t*>(&record);
        std::memcpy(bytes + kKeyBytes, at + 2, kFieldBytes);
        const uint8_t* text = at + 2 + kFieldBytes;
        if ((head & kNarrow) != 0) {
          for (size_t i = 0; i < kept; ++i) record.szFileName[i] = text[i];
          at = text + kept;
        } else {
          std::memcpy(record.szFileName, text, 2 * kept);
          at = text + 2 * kept;
        }
        std::memset(record.szFileName + kept, 0, kKeyBytes - 2 * kept);
        ok = out.sputn(reinterpret_cast<const char*>(bytes), sizeof(record)) ==
             static_cast<std::streamsize>(sizeof(record));
      }
      chunk.bytes.reset();
    }
    taken.clear();
  }
  return ok;
}
