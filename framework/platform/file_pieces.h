// The piece loop of WriteFileInPieces, shared by both backends: each supplies the write
// of one range and what follows it. Not for use outside the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_io.h"

namespace platform {
namespace detail {

// writeRange(data, length) writes all of it or returns false; written(offset, length)
// follows each piece written. failAt: the fault seam's partial write (SIZE_MAX: none),
// after which the caller sets the system's disk-full error.
template <typename WriteRange, typename Written>
FileWriteStatus WritePieces(uint8_t* data, size_t size, size_t pieceSize, FilePiecePrepare prepare, void* context,
                            size_t failAt, WriteRange writeRange, Written written) {
  if (pieceSize == 0) pieceSize = size;
  size_t done = 0;
  while (done < size) {
    const size_t length = size - done < pieceSize ? size - done : pieceSize;
    if (prepare != nullptr && !prepare(context, data + done, length, done + length == size)) {
      return FileWriteStatus::kPrepareFailed;
    }
    if (length > failAt - done) {
      writeRange(data + done, failAt - done);
      return FileWriteStatus::kWriteFailed;
    }
    if (!writeRange(data + done, length)) return FileWriteStatus::kWriteFailed;
    written(done, length);
    done += length;
  }
  // An empty file that was to fail.
  return failAt != SIZE_MAX ? FileWriteStatus::kWriteFailed : FileWriteStatus::kOk;
}

}  // namespace detail
}  // namespace platform
