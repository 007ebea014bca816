/*
 * Two stream buffers over plain memory. In CMemoryOutBuf the put area spans the whole heap block,
 * so the write pointer alone records the size; writes that do not fit go through Grow, which may
 * move the block and so invalidates pointers taken from Data or MutableData. CMemoryInBuf exposes
 * all its bytes at once, so a seek only moves a pointer and running out of bytes means the end.
 */
#include "pluggable/persist/memory_stream.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/alloc_fault.h"
#include "platform/memory.h"

namespace {

constexpr uint64_t kFirstBlock = 64 * 1024;

}  // namespace

CMemoryOutBuf::CMemoryOutBuf(uint64_t limit) : m_uiLimit(limit) {}

CMemoryOutBuf::~CMemoryOutBuf() { std::free(m_pBlock); }

void CMemoryOutBuf::Release() {
  std::free(m_pBlock);
  m_pBlock = nullptr;
  m_uiCapacity = 0;
  setp(nullptr, nullptr);
}

// Only the write pointer goes back to the start; the old bytes stay in the block until
// overwritten.
void CMemoryOutBuf::Clear() { setp(m_pBlock, m_pBlock + m_uiCapacity); }

bool CMemoryOutBuf::Reserve(uint64_t bytes) { return bytes <= m_uiCapacity || Grow(bytes); }

bool CMemoryOutBuf::Grow(uint64_t needed) {
  if (needed > m_uiLimit || needed > std::numeric_limits<size_t>::max()) return false;
  // Doubles from 64 KiB: a need of 300,000 bytes goes through 131,072 and 262,144 to 524,288. Once
  // doubling would pass the limit, the limit itself is taken, which also keeps the arithmetic from
  // overflowing.
  uint64_t capacity = m_uiCapacity < kFirstBlock ? kFirstBlock : m_uiCapacity;
  while (capacity < needed) capacity = capacity > m_uiLimit / 2 ? m_uiLimit : capacity * 2;
  // Matters when the limit is below the first block's size: a limit of 1,000 turns the 65,536 into
  // 1,000, which still covers the need checked above.
  if (capacity > m_uiLimit) capacity = m_uiLimit;
  // Taken before setp below, which moves the write pointer back to the start and would lose the
  // size.
  const uint64_t used = Size();
  if (platform::fault::ShouldFailAllocation(platform::fault::AllocSite::kSnapshotImage)) return false;
  char* block = static_cast<char*>(std::realloc(m_pBlock, static_cast<size_t>(capacity)));
  // A failed realloc leaves the old block in place, and the members still describe it, so what was
  // written so far remains readable.
  if (block == nullptr) return false;
  m_pBlock = block;
  m_uiCapacity = capacity;
  // Faulting in an image of hundreds of megabytes page by page was most of a snapshot.
  platform::AdviseLargePages(block, static_cast<size_t>(capacity));
  setp(m_pBlock, m_pBlock + capacity);
  // pbump takes an int: advance in steps that fit it.
  uint64_t left = used;
  // For 3 GiB in use the steps are 2,147,483,647 and 1,073,741,825.
  while (left > 0) {
    const int step = left > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                   : static_cast<int>(left);
    pbump(step);
    left -= static_cast<uint64_t>(step);
  }
  return true;
}

CMemoryOutBuf::int_type CMemoryOutBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  if (!Grow(Size() + 1)) return traits_type::eof();
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize CMemoryOutBuf::xsputn(const char* data, std::streamsize count) {
  if (count <= 0) return 0;
  const uint64_t n = static_cast<uint64_t>(count);
  // All or nothing: a write that does not fit fails the stream as a whole.
  if (static_cast<uint64_t>(epptr() - pptr()) < n && !Grow(Size() + n)) return 0;
  // The room check, or Grow, has made space for all n bytes, so one copy is enough.
  std::memcpy(pptr(), data, static_cast<size_t>(n));
  uint64_t left = n;
  while (left > 0) {
    const int step = left > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                   : static_cast<int>(left);
    pbump(step);
    left -= static_cast<uint64_t>(step);
  }
  return count;
}

CMemoryOutBuf::pos_type CMemoryOutBuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                               std::ios_base::openmode which) {
  // Only the write position can be asked for.
  if (offset != 0 || dir != std::ios_base::cur || (which & std::ios_base::out) == 0) return pos_type(off_type(-1));
  return pos_type(static_cast<off_type>(Size()));
}

CMemoryInBuf::CMemoryInBuf(const char* data, size_t size) {
  char* begin = const_cast<char*>(data);  // the get area is never written through
  setg(begin, begin, begin + size);
}

CMemoryInBuf::pos_type CMemoryInBuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                             std::ios_base::openmode which) {
  if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
  off_type base = 0;
  if (dir == std::ios_base::cur) base = gptr() - eback();
  if (dir == std::ios_base::end) base = egptr() - eback();
  const off_type target = base + offset;
  // The end itself is a valid position: in a view of 100 bytes, offset -10 from the end gives 90
  // and offset 0 gives 100. A refused seek leaves the read position where it was.
  if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

CMemoryInBuf::pos_type CMemoryInBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}
