// The cache file's image as the snapshot writes it, in a ring of a few blocks: a block
// the snapshot has filled is encrypted on a helper thread while the snapshot fills the
// next, and written to the file by the snapshot's thread once encrypted. A save then
// holds a few blocks of the image, not the whole, and the copy-out of records, the
// cipher and the writes overlap. The blocks go through one key stream in order: the
// file's bytes are those of the whole image encrypted at once. Nothing is written to
// the stream under a table lock, so no table lock is held while this waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <streambuf>
#include <thread>

#include "platform/file_io.h"
#include "pluggable/persist/tarn_data_crypto.h"

class CCacheFileOutBuf : public std::streambuf {
 public:
  enum class Fault { kNone, kTooLarge, kEncrypt, kWrite };

  // limit: the largest whole image. REQUIRES: the file is open and the stream begun;
  // both outlive this object.
  CCacheFileOutBuf(uint64_t limit, platform::FileWriter& file, TarnCryptStream& stream);
  ~CCacheFileOutBuf() override;  // stops the helper and waits for it
  CCacheFileOutBuf(const CCacheFileOutBuf&) = delete;
  CCacheFileOutBuf& operator=(const CCacheFileOutBuf&) = delete;

  // Encrypts and writes what is held as the image's last part and waits for the whole
  // image to be written; false on a fault.
  bool Finish();
  Fault Failure() const { return m_fault; }
  // The failed write.
  const platform::Status& WriteFailure() const { return m_writeFailure; }
  // Bytes of the image so far, written or held.
  uint64_t Total() const { return m_submitted + Held(); }
  // Time the helper spent encrypting, and time spent writing and waiting for the disk.
  // After Finish.
  double EncryptMs() const { return m_encryptMs; }
  double WriteMs() const { return m_writeMs; }
  // Frees the blocks; after Finish.
  void Release();

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;

 private:
  static constexpr size_t kBlocks = 4;

  struct Block {
    char* data = nullptr;
    size_t size = 0;
    bool last = false;
  };

  uint64_t Held() const { return static_cast<uint64_t>(pptr() - pbase()); }
  // Hands the held block on and makes the next one current; false on a fault.
  bool Submit(bool last);
  // Writes the blocks encrypted so far; with wait, at least one, waiting for it.
  bool WriteEncrypted(bool wait);
  void Run();
  bool EncryptBlock(Block& block);
  void StopHelper();

  const uint64_t m_limit;
  platform::FileWriter& m_file;
  TarnCryptStream& m_stream;
  Block m_blocks[kBlocks];
  bool m_allocFailed = false;
  bool m_threaded = false;
  std::thread m_helper;
  std::mutex m_mutex;
  std::condition_variable m_filledCv;     // the helper waits for filled blocks
  std::condition_variable m_encryptedCv;  // the writer waits for encrypted ones
  // Blocks counted from the image's start, written <= encrypted <= filled <= written +
  // kBlocks; block n is m_blocks[n % kBlocks].
  uint64_t m_filled = 0;         // GUARDED_BY(m_mutex)
  uint64_t m_encrypted = 0;      // GUARDED_BY(m_mutex)
  bool m_encryptFailed = false;  // GUARDED_BY(m_mutex)
  bool m_stop = false;           // GUARDED_BY(m_mutex)
  double m_helperMs = 0;         // GUARDED_BY(m_mutex)
  uint64_t m_written = 0;        // the writer's own
  uint64_t m_submitted = 0;      // bytes handed on
  Fault m_fault = Fault::kNone;
  platform::Status m_writeFailure;
  double m_encryptMs = 0;
  double m_writeMs = 0;
};
