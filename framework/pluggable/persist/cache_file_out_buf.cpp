#include "pluggable/persist/cache_file_out_buf.h"

#include "platform/clock.h"
#include "platform/last_error.h"
#include "pluggable/persist/crypt_ahead.h"

namespace {

// Pieces written at a time: the helper's pieces, so that each is written as soon as it
// is encrypted.
constexpr size_t kWritePieceBytes = size_t{1} << 20;

}  // namespace

CCacheFileOutBuf::CCacheFileOutBuf(uint64_t limit, platform::FileWriter& file, TarnCryptStream& stream)
    : CMemoryOutBuf(limit), m_limit(limit), m_file(file), m_stream(stream) {}

bool CCacheFileOutBuf::Finish() { return m_fault == Fault::kNone && WriteHeld(true); }

int CCacheFileOutBuf::sync() { return m_fault == Fault::kNone && WriteHeld(false) ? 0 : -1; }

CCacheFileOutBuf::pos_type CCacheFileOutBuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode which) {
  // Only the write position can be asked for: the image's, not the part's.
  if (offset != 0 || dir != std::ios_base::cur || (which & std::ios_base::out) == 0) return pos_type(off_type(-1));
  return pos_type(static_cast<off_type>(Total()));
}

bool CCacheFileOutBuf::WriteHeld(bool last) {
  const size_t size = static_cast<size_t>(Size());
  if (size == 0) return true;
  if (Total() > m_limit) {
    m_fault = Fault::kTooLarge;
    return false;
  }
  auto* data = reinterpret_cast<uint8_t*>(MutableData());
  CCryptAhead encryption(m_stream, data, size, last);
  const int64_t start = platform::PerfCounter();
  encryption.Start();
  for (size_t done = 0; done < size;) {
    const size_t length = size - done < kWritePieceBytes ? size - done : kWritePieceBytes;
    if (encryption.WaitFor(done + length) < done + length) {
      m_fault = Fault::kEncrypt;
      return false;
    }
    if (!m_file.Write(data + done, length)) {
      m_writeError = platform::LastErrorCode();
      m_fault = Fault::kWrite;
      return false;
    }
    done += length;
  }
  encryption.Finish();
  m_encryptMs += encryption.ElapsedMs();
  m_writeMs += platform::PerfElapsedMs(start, platform::PerfCounter());
  m_written += size;
  Clear();
  return true;
}
