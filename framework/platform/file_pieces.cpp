// Whole-file writes, in one piece or prepared piece by piece, over either backend's
// FileWriter, and the writer's state shared by both.
#include "platform/file_io.h"

namespace platform {

void FileWriter::Opened(intptr_t handle, const std::u16string& path, const FileWriteOptions& options) {
  m_handle = handle;
  m_options = options;
  m_path = path;
  m_written = 0;
  m_failed = false;
  m_failWrite = fault::ShouldFail(fault::FileOp::kWrite);
}

FileWriteStatus WriteWholeFile(const std::u16string& path, const void* data, size_t size,
                               const FileWriteOptions& options) {
  // Nothing prepares the pieces: the data is only read.
  return WriteFileInPieces(path, static_cast<uint8_t*>(const_cast<void*>(data)), size, size, nullptr, nullptr,
                           options);
}

FileWriteStatus WriteFileInPieces(const std::u16string& path, uint8_t* data, size_t size, size_t pieceSize,
                                  FilePiecePrepare prepare, void* context, const FileWriteOptions& options) {
  FileWriter file;
  const FileWriteStatus opened = file.Open(path, options);
  if (opened != FileWriteStatus::kOk) return opened;
  if (pieceSize == 0) pieceSize = size;
  for (size_t done = 0; done < size;) {
    const size_t length = size - done < pieceSize ? size - done : pieceSize;
    if (prepare != nullptr && !prepare(context, data + done, length, done + length == size)) {
      return FileWriteStatus::kPrepareFailed;
    }
    if (!file.Write(data + done, length)) return FileWriteStatus::kWriteFailed;
    done += length;
  }
  return file.Finish();
}

}  // namespace platform
