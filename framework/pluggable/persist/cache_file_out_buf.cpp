/*
 * Turns a sequential character stream into an encrypted file while holding only a ring of blocks.
 * The put area is the current block: xsputn and overflow fill it, Submit hands it to the helper in
 * Run, and WriteEncrypted writes finished blocks from the stream user's thread. The counters
 * decide who may touch a block, so its bytes are used outside m_mutex. Finish has to come last,
 * since it hands on the partly filled block and marks the end of the cipher stream.
 */
#include "pluggable/persist/cache_file_out_buf.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/alloc_fault.h"
#include "platform/clock.h"

namespace {

// Large enough that the provider's calls, the writes and the hand-overs are few, small
// enough that the ring stays a few megabytes and the cipher starts early.
constexpr size_t kBlockBytes = size_t{1} << 20;

}  // namespace

CCacheFileOutBuf::CCacheFileOutBuf(uint64_t limit, platform::FileWriter& file, TarnCryptStream& stream)
    : m_limit(limit), m_file(file), m_stream(stream) {
  for (Block& block : m_blocks) {
    if (!platform::fault::ShouldFailAllocation(platform::fault::AllocSite::kSnapshotImage)) {
      block.data = static_cast<char*>(std::malloc(kBlockBytes));
    }
    // One missing block rules out the whole ring, because the block index runs through every slot.
    // Blocks that were allocated stay until Release frees them.
    if (block.data == nullptr) m_allocFailed = true;
  }
  if (m_allocFailed) return;  // every write fails the stream
  setp(m_blocks[0].data, m_blocks[0].data + kBlockBytes);
  try {
    m_helper = std::thread(&CCacheFileOutBuf::Run, this);
    m_threaded = true;
  } catch (const std::system_error&) {
    m_threaded = false;  // no thread to be had: each block is encrypted as it is handed on
  }
}

CCacheFileOutBuf::~CCacheFileOutBuf() {
  StopHelper();
  Release();
}

void CCacheFileOutBuf::Release() {
  // The helper may still be transforming a block in place, so it is joined before the memory is
  // freed.
  StopHelper();
  for (Block& block : m_blocks) {
    std::free(block.data);
    block.data = nullptr;
  }
  setp(nullptr, nullptr);
}

// May be called repeatedly: after the first join the thread is no longer joinable. The flag is set
// under the mutex so that the helper cannot miss it between testing its condition and going to
// sleep.
void CCacheFileOutBuf::StopHelper() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_filledCv.notify_all();
  if (m_helper.joinable()) m_helper.join();
}

bool CCacheFileOutBuf::EncryptBlock(Block& block) {
  return m_stream.Transform(block.data, static_cast<uint32_t>(block.size), block.last);
}

void CCacheFileOutBuf::Run() {
  for (;;) {
    Block* block = nullptr;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_filledCv.wait(lock, [&] { return m_stop || m_encrypted < m_filled; });
      // A stop wins over blocks still waiting, which then stay unencrypted. Finish therefore stops
      // the helper only after everything is written.
      if (m_stop) return;
      block = &m_blocks[m_encrypted % kBlocks];
    }
    const int64_t start = platform::PerfCounter();
    // Runs without the lock: the writer leaves a block alone from the moment m_filled covers it
    // until m_encrypted does.
    const bool ok = EncryptBlock(*block);
    const double elapsed = platform::PerfElapsedMs(start, platform::PerfCounter());
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_helperMs += elapsed;
      if (ok) {
        ++m_encrypted;
      } else {
        // m_encrypted stays put, so the failed block is never written; the flag wakes a writer
        // that would otherwise wait for it forever.
        m_encryptFailed = true;
      }
    }
    m_encryptedCv.notify_one();
    if (!ok) return;
  }
}

bool CCacheFileOutBuf::WriteEncrypted(bool wait) {
  const int64_t start = platform::PerfCounter();
  uint64_t encrypted = 0;
  bool failed = false;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (wait) m_encryptedCv.wait(lock, [&] { return m_encrypted > m_written || m_encryptFailed; });
    encrypted = m_encrypted;
    failed = m_encryptFailed;
  }
  if (failed) {
    m_fault = Fault::kEncrypt;
    return false;
  }
  // m_written changes on this thread alone, so the writes need no lock and the helper can go on
  // encrypting meanwhile.
  for (; m_written < encrypted; ++m_written) {
    const Block& block = m_blocks[m_written % kBlocks];
    // An empty image still hands on one block of size 0, which carries the end mark through the
    // cipher but has no bytes to write.
    if (block.size == 0) continue;
    m_writeFailure = m_file.Write(block.data, block.size);
    if (!m_writeFailure.IsOk()) {
      m_fault = Fault::kWrite;
      return false;
    }
  }
  m_writeMs += platform::PerfElapsedMs(start, platform::PerfCounter());
  return true;
}

bool CCacheFileOutBuf::Submit(bool last) {
  if (m_fault != Fault::kNone || m_allocFailed) return false;
  // Checked at each hand-over, with the held bytes counted, so an oversized image is noticed up to
  // a block late but before the excess is encrypted or written.
  if (Total() > m_limit) {
    m_fault = Fault::kTooLarge;
    return false;
  }
  uint64_t filled = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    filled = m_filled;
  }
  Block& block = m_blocks[filled % kBlocks];
  block.size = static_cast<size_t>(Held());
  block.last = last;
  m_submitted += block.size;
  // The block now belongs to the cipher. Clearing the put area also keeps Total from counting its
  // bytes twice, and makes later writes fail if this method returns early.
  setp(nullptr, nullptr);
  if (m_threaded) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      filled = ++m_filled;
    }
    m_filledCv.notify_one();
  } else {
    const int64_t start = platform::PerfCounter();
    const bool ok = EncryptBlock(block);
    m_encryptMs += platform::PerfElapsedMs(start, platform::PerfCounter());
    if (!ok) {
      m_fault = Fault::kEncrypt;
      return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    filled = ++m_filled;
    ++m_encrypted;
  }
  if (last) return true;
  // The next block is free once written; write whatever is encrypted meanwhile.
  while (filled - m_written >= kBlocks) {
    // With 4 blocks filled and none written, the next would be m_blocks[0] again, whose bytes are
    // not in the file yet; the loop waits until m_written reaches 1.
    if (!WriteEncrypted(true)) return false;
  }
  if (!WriteEncrypted(false)) return false;
  Block& next = m_blocks[filled % kBlocks];
  setp(next.data, next.data + kBlockBytes);
  return true;
}

bool CCacheFileOutBuf::Finish() {
  if (!Submit(true)) return false;
  uint64_t filled = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    filled = m_filled;
  }
  while (m_written < filled) {
    if (!WriteEncrypted(true)) return false;
  }
  StopHelper();
  std::lock_guard<std::mutex> lock(m_mutex);
  // Without a helper, Submit has already added up the time itself.
  if (m_threaded) m_encryptMs = m_helperMs;
  return true;
}

CCacheFileOutBuf::int_type CCacheFileOutBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  // A full block is handed on only when another character arrives. The block left for Finish thus
  // holds at least one byte, unless the image is empty.
  if (pbase() == nullptr || (pptr() == epptr() && !Submit(false))) return traits_type::eof();
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

// Splits the data over blocks: 1.5 MiB into an empty block fills it, submits it and puts 0.5 MiB
// into the next. On a fault the short count tells the stream that the write failed.
std::streamsize CCacheFileOutBuf::xsputn(const char* data, std::streamsize count) {
  std::streamsize done = 0;
  while (done < count) {
    if (pbase() == nullptr) return done;
    if (pptr() == epptr() && !Submit(false)) return done;
    const std::streamsize room = epptr() - pptr();
    const std::streamsize length = count - done < room ? count - done : room;
    std::memcpy(pptr(), data + done, static_cast<size_t>(length));
    pbump(static_cast<int>(length));
    done += length;
  }
  return done;
}

// Flushing hands nothing on; it only reports whether a fault has occurred.
int CCacheFileOutBuf::sync() { return m_fault == Fault::kNone && !m_allocFailed ? 0 : -1; }

CCacheFileOutBuf::pos_type CCacheFileOutBuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode which) {
  // Only the write position can be asked for: the image's, not the block's.
  if (offset != 0 || dir != std::ios_base::cur || (which & std::ios_base::out) == 0) return pos_type(off_type(-1));
  return pos_type(static_cast<off_type>(Total()));
}
