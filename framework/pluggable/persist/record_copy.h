// The records of one table as the save copies them under the table's lock: each record
// without the zeros that follow its key (and a key of Latin-1 characters a byte a
// character), so that the copy is a fraction of the image; expanded back to the exact
// record bytes, in order, once the lock is released. A record whose key buffer holds
// anything past its key keeps the whole buffer. The expansion may run on another thread
// while the copy is still being made: it takes the copy's pieces as they fill, and
// ends at Close.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <streambuf>
#include <vector>

#include "pluggable/store/cache_node.h"

class CRecordCopy {
 public:
  CRecordCopy() = default;
  CRecordCopy(const CRecordCopy&) = delete;
  CRecordCopy& operator=(const CRecordCopy&) = delete;

  // False when no memory could be had: the copy is incomplete.
  bool Append(const _record_info_& record);
  // No more records: the expansion ends after those appended. Called once per copy,
  // after the last Append, on the appending thread; false when no memory could be had
  // (the copy is incomplete).
  bool Close();
  // Writes every record, whole and in the order appended, giving the copy's memory back
  // as it goes, until Close; the copy is empty and open again afterwards. False when
  // the buffer took less.
  bool ExpandTo(std::streambuf& out);

 private:
  struct Chunk {
    explicit Chunk(uint8_t* block) : bytes(block) {}
    struct Free {
      void operator()(uint8_t* block) const;
    };
    std::unique_ptr<uint8_t, Free> bytes;
    size_t used = 0;
  };

  // Hands the chunk being filled to the expansion; false when no memory could be had.
  bool Hand();

  Chunk m_filling{nullptr};  // the appending thread's
  std::mutex m_mutex;
  std::condition_variable m_handed;
  std::vector<Chunk> m_ready;  // GUARDED_BY(m_mutex): filled, not yet expanded
  bool m_closed = false;       // GUARDED_BY(m_mutex)
};
