// The cache file's image as the snapshot writes it: held in memory until the stream is
// flushed (the snapshot flushes after each table, with no table lock held), then
// encrypted on a helper thread and written to the file piece by piece as the pieces
// are encrypted. A save then holds one table's part of the image at a time, not the
// whole. The parts go through one key stream: the file's bytes are those of the whole
// image encrypted at once.
#pragma once

#include <cstdint>

#include "platform/file_io.h"
#include "pluggable/persist/memory_stream.h"
#include "pluggable/persist/tarn_data_crypto.h"

class CCacheFileOutBuf : public CMemoryOutBuf {
 public:
  enum class Fault { kNone, kTooLarge, kEncrypt, kWrite };

  // limit: the largest whole image. REQUIRES: the file is open and the stream begun;
  // both outlive this object.
  CCacheFileOutBuf(uint64_t limit, platform::FileWriter& file, TarnCryptStream& stream);

  // Encrypts and writes what is held as the image's last part; false on a fault.
  bool Finish();
  Fault Failure() const { return m_fault; }
  // The system's error of a failed write.
  uint32_t WriteError() const { return m_writeError; }
  // Bytes of the image so far, written or held.
  uint64_t Total() const { return m_written + Size(); }
  // Time the helper spent encrypting, and time spent writing and waiting for the disk.
  double EncryptMs() const { return m_encryptMs; }
  double WriteMs() const { return m_writeMs; }

 protected:
  int sync() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;

 private:
  bool WriteHeld(bool last);

  const uint64_t m_limit;
  platform::FileWriter& m_file;
  TarnCryptStream& m_stream;
  uint64_t m_written = 0;
  Fault m_fault = Fault::kNone;
  uint32_t m_writeError = 0;
  double m_encryptMs = 0;
  double m_writeMs = 0;
};
