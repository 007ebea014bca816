// Stream buffers over memory for the snapshot: an output buffer that grows one heap
// block up to a limit (so an image too large for a 32-bit size fails the stream
// instead of growing on), and a read-only view over bytes that belong to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>

class CMemoryOutBuf : public std::streambuf {
 public:
  explicit CMemoryOutBuf(uint64_t limit);
  ~CMemoryOutBuf() override;
  CMemoryOutBuf(const CMemoryOutBuf&) = delete;
  CMemoryOutBuf& operator=(const CMemoryOutBuf&) = delete;

  // Room for `bytes` without further growth; false when it cannot be had.
  bool Reserve(uint64_t bytes);
  const char* Data() const { return pbase(); }
  // The image's bytes, for transforming them in place once the stream is done.
  char* MutableData() { return pbase(); }
  uint64_t Size() const { return static_cast<uint64_t>(pptr() - pbase()); }
  // Frees the block; the buffer is empty afterwards.
  void Release();
  // Empties the buffer and keeps its block for what is written next.
  void Clear();

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;

 private:
  bool Grow(uint64_t needed);

  const uint64_t m_uiLimit;
  char* m_pBlock = nullptr;
  uint64_t m_uiCapacity = 0;
};

class CMemoryInBuf : public std::streambuf {
 public:
  CMemoryInBuf(const char* data, size_t size);

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
};
