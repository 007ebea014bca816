// The records of one table as the save copies them under the table's lock: each record
// without the zeros that follow its key (and a key of Latin-1 characters a byte a
// character), so that the copy is a fraction of the image; expanded back to the exact
// record bytes, in order, once the lock is released. A record whose key buffer holds
// anything past its key keeps the whole buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
  // Writes every record, whole and in the order appended, giving the copy's memory back
  // as it goes; the copy is empty afterwards. False when the buffer took less.
  bool ExpandTo(std::streambuf& out);
  size_t Count() const { return m_count; }

 private:
  struct Chunk {
    explicit Chunk(uint8_t* block) : bytes(block) {}
    struct Free {
      void operator()(uint8_t* block) const;
    };
    std::unique_ptr<uint8_t, Free> bytes;
    size_t used = 0;
  };

  std::vector<Chunk> m_chunks;
  size_t m_count = 0;
};
