// Runs a block through a cipher stream in place on a helper thread, piece by piece from
// its start, while the caller works on the pieces already done: a save writes them, a
// load parses them. RC4 is one key stream, so the bytes are those of CryptInPlace over
// the whole, also when successive blocks go through the same stream; the caller's work
// and the cipher's then overlap instead of following each other. Where no thread can
// be started, Start transforms the whole block itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <streambuf>
#include <thread>

#include "pluggable/persist/tarn_data_crypto.h"

class CCryptAhead {
 public:
  // REQUIRES: the stream is begun; it, and the block, outlive this object and nobody
  // else uses them meanwhile. endsStream: the block is the stream's last.
  CCryptAhead(TarnCryptStream& stream, uint8_t* data, size_t size, bool endsStream);
  ~CCryptAhead();  // stops the helper and waits for it
  CCryptAhead(const CCryptAhead&) = delete;
  CCryptAhead& operator=(const CCryptAhead&) = delete;

  // Before Start: the helper transforms no byte at or past `bytes` until Allow lets it
  // (the block is still being filled). Otherwise the whole block is open to it.
  void HoldAt(size_t bytes);
  // Lets the helper transform the first `bytes`. Where no thread could be started, the
  // call that allows the whole block transforms it.
  void Allow(size_t bytes);
  void Start();
  // Blocks until the first `bytes` are transformed or the transformation stopped short
  // of them (failed); the count of bytes transformed from the start.
  size_t WaitFor(size_t bytes);
  // Stops the helper after its current piece and waits for it.
  void Finish();
  // Tells the helper to stop after its current piece, without waiting, because the
  // block will not be filled: a view then fails (badbit) where the bytes end, instead of
  // ending there. From any thread.
  void Abandon();
  bool Abandoned();
  // After WaitFor or Finish.
  bool Failed();
  // Time spent transforming, in milliseconds; complete after Finish.
  double ElapsedMs();

 private:
  void Run();
  bool TransformPiece(size_t offset, size_t length);

  TarnCryptStream& m_stream;
  uint8_t* const m_data;
  const size_t m_size;
  const bool m_endsStream;
  std::thread m_helper;
  std::mutex m_mutex;
  std::condition_variable m_progress;
  std::condition_variable m_allowedCv;  // the helper waits for bytes it may transform
  size_t m_allowed;                     // GUARDED_BY(m_mutex)
  size_t m_done = 0;                    // GUARDED_BY(m_mutex)
  bool m_failed = false;                // GUARDED_BY(m_mutex)
  bool m_stop = false;                  // GUARDED_BY(m_mutex)
  bool m_abandoned = false;             // GUARDED_BY(m_mutex)
  bool m_running = false;               // GUARDED_BY(m_mutex): the helper has pieces left
  double m_elapsedMs = 0;               // GUARDED_BY(m_mutex)
  bool m_deferred = false;              // the caller's: no helper, the block runs once all allowed
};

// A read-only stream view over the block that shows its bytes as the helper finishes
// them: a read past them waits, a read past a failure or a stop finds the end, and one
// past the bytes of an abandoned block fails the stream (badbit). With
// releaseRead, the memory of what has been read goes back to the system as the reading
// goes on (a load then never holds the whole image beside the records made from it);
// seeking back into it fails.
class CCryptAheadInBuf : public std::streambuf {
 public:
  CCryptAheadInBuf(CCryptAhead& source, const uint8_t* data, size_t size, bool releaseRead = false);

 protected:
  int_type underflow() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  void ReleaseRead();
  // Where the get area ends when the view shows from `from` and `done` bytes are ready.
  size_t Shown(size_t from, size_t done) const;

  CCryptAhead& m_source;
  char* const m_begin;
  const size_t m_size;
  const bool m_releaseRead;
  size_t m_released = 0;  // bytes from the start given back
};
