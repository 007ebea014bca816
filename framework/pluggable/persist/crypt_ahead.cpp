#include "pluggable/persist/crypt_ahead.h"

#include <ios>
#include <system_error>

#include "platform/clock.h"
#include "platform/memory.h"

namespace {

// Pieces the helper publishes at a time: large enough that the provider's calls and
// the hand-overs are few, small enough that the caller starts early.
constexpr size_t kPieceBytes = size_t{1} << 20;

}  // namespace

CCryptAhead::CCryptAhead(TarnCryptStream& stream, uint8_t* data, size_t size, bool endsStream)
    : m_stream(stream), m_data(data), m_size(size), m_endsStream(endsStream), m_allowed(size) {}

CCryptAhead::~CCryptAhead() { Finish(); }

void CCryptAhead::HoldAt(size_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_allowed = bytes;
}

void CCryptAhead::Allow(size_t bytes) {
  bool whole = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (bytes > m_allowed) m_allowed = bytes < m_size ? bytes : m_size;
    whole = m_allowed == m_size;
  }
  m_allowedCv.notify_one();
  if (whole && m_deferred) {
    m_deferred = false;
    Run();  // no helper: the whole block, now that it is all there
  }
}

void CCryptAhead::Start() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
  }
  try {
    m_helper = std::thread(&CCryptAhead::Run, this);
  } catch (const std::system_error&) {
    // No thread to be had: the whole block, here and now, or once it is all allowed.
    bool held = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      held = m_allowed < m_size;
    }
    if (held) {
      m_deferred = true;
    } else {
      Run();
    }
  }
}

bool CCryptAhead::TransformPiece(size_t offset, size_t length) {
  // The stream's end is signalled with the piece that reaches m_size, and only if this block is
  // the stream's last.
  return m_stream.Transform(m_data + offset, static_cast<uint32_t>(length), m_endsStream && offset + length == m_size);
}

void CCryptAhead::Run() {
  size_t offset = 0;
  double elapsed = 0;
  bool ok = true;
  while (offset < m_size) {
    const size_t length = m_size - offset < kPieceBytes ? m_size - offset : kPieceBytes;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_allowedCv.wait(lock, [&] { return m_stop || m_allowed >= offset + length; });
      if (m_stop) break;
    }
    const int64_t start = platform::PerfCounter();
    ok = TransformPiece(offset, length);
    elapsed += platform::PerfElapsedMs(start, platform::PerfCounter());
    if (!ok) break;
    offset += length;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = offset;
      m_elapsedMs = elapsed;
    }
    m_progress.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = !ok;
    m_running = false;
    m_elapsedMs = elapsed;
  }
  m_progress.notify_all();
}

// The result may exceed the request, since whole pieces are published, or fall short of it after a
// failure or a stop; callers have to compare.
size_t CCryptAhead::WaitFor(size_t bytes) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_progress.wait(lock, [&] { return m_done >= bytes || !m_running; });
  return m_done;
}

void CCryptAhead::Abandon() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_abandoned = true;
  }
  m_allowedCv.notify_one();
}

bool CCryptAhead::Abandoned() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_abandoned;
}

void CCryptAhead::Finish() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_allowedCv.notify_one();
  if (m_helper.joinable()) m_helper.join();
}

bool CCryptAhead::Failed() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failed;
}

double CCryptAhead::ElapsedMs() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_elapsedMs;
}

CCryptAheadInBuf::CCryptAheadInBuf(CCryptAhead& source, const uint8_t* data, size_t size, bool releaseRead)
    : m_source(source),
      m_begin(reinterpret_cast<char*>(const_cast<uint8_t*>(data))),
      m_size(size),
      m_releaseRead(releaseRead) {
  // An empty get area sends the first read to underflow, so no byte is shown before it is
  // transformed.
  setg(m_begin, m_begin, m_begin);  // the get area is never written through
}

CCryptAheadInBuf::int_type CCryptAheadInBuf::underflow() {
  const size_t shown = static_cast<size_t>(egptr() - m_begin);
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (shown >= m_size) return traits_type::eof();
  ReleaseRead();
  const size_t done = m_source.WaitFor(shown + 1);
  if (done <= shown) {
    // The stream takes this for a failed input, not the end of a cut image.
    if (m_source.Abandoned()) throw std::ios_base::failure("the block was abandoned");
    return traits_type::eof();
  }
  setg(m_begin, gptr(), m_begin + Shown(shown, done));
  return traits_type::to_int_type(*gptr());
}

CCryptAheadInBuf::pos_type CCryptAheadInBuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode which) {
  if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
  off_type base = 0;
  if (dir == std::ios_base::cur) base = gptr() - m_begin;
  if (dir == std::ios_base::end) base = static_cast<off_type>(m_size);
  const off_type target = base + offset;
  // Bytes below m_released have been given back to the system, so the position cannot return
  // there. The block's end itself is a valid target.
  if (target < static_cast<off_type>(m_released) || target > static_cast<off_type>(m_size)) {
    return pos_type(off_type(-1));
  }
  // A forward seek waits until everything before the target is transformed; a seek to the end
  // waits for the whole block.
  const size_t done = m_source.WaitFor(static_cast<size_t>(target));
  if (done < static_cast<size_t>(target)) return pos_type(off_type(-1));
  setg(m_begin, m_begin + target, m_begin + Shown(static_cast<size_t>(target), done));
  return pos_type(target);
}

CCryptAheadInBuf::pos_type CCryptAheadInBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

size_t CCryptAheadInBuf::Shown(size_t from, size_t done) const {
  // Giving back what was read happens when the view runs out: it shows a piece at a
  // time, however far ahead the helper is.
  if (!m_releaseRead) return done;
  // From 1 MiB with 5 MiB done, the view ends at 2 MiB, so that underflow, and with it
  // ReleaseRead, comes round again after one piece.
  return done - from > kPieceBytes ? from + kPieceBytes : done;
}

void CCryptAheadInBuf::ReleaseRead() {
  if (!m_releaseRead) return;
  // In steps of a few pieces: each release is a call to the system.
  constexpr size_t kStep = size_t{4} << 20;
  const size_t read = static_cast<size_t>(gptr() - m_begin);
  // With nothing released and 5 MiB read, the first 4 MiB go back and m_released becomes 4 MiB;
  // the next release waits until 8 MiB are read.
  if (read < m_released + kStep) return;
  const size_t upTo = read - read % kStep;
  platform::ReleasePages(m_begin + m_released, upTo - m_released);
  m_released = upTo;
}
