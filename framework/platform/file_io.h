// Whole-file reads and writes, atomic replacement and copies. Paths as in platform/file.h
// (UTF-16, '\' separators). On failure LastErrorCode() tells why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct FileBytes {
  std::unique_ptr<uint8_t[]> data;  // uninitialised beyond size
  uint32_t size = 0;
};

enum class FileReadStatus {
  kOk,
  kOpenFailed,  // no file, no access
  kTooLarge,    // the size does not fit 32 bits
  kNoMemory,
  kShortRead,   // the file gave fewer bytes than its size
};

// The whole content, read with one request to the system.
FileReadStatus ReadWholeFile(const std::u16string& path, FileBytes* content);

struct FileWriteOptions {
  bool createNew = false;     // fail when the file exists (else create or truncate)
  bool hiddenSystem = false;  // hidden and system attributes where the platform has them
  bool flushToDisk = true;    // on the disk, not only in the system's cache, before closing
};

enum class FileWriteStatus {
  kOk,
  kOpenFailed,
  kWriteFailed,    // a write, the flush or the close failed; the file is left as it is
  kPrepareFailed,  // WriteFileInPieces: prepare refused a piece; the file is left as it is
};

FileWriteStatus WriteWholeFile(const std::u16string& path, const void* data, size_t size,
                               const FileWriteOptions& options);

// Transforms a piece of the data in place just before it is written (the cache file's
// image is encrypted so); last marks the final piece. False stops the write.
typedef bool (*FilePiecePrepare)(void* context, uint8_t* piece, size_t size, bool last);

// WriteWholeFile in pieces of pieceSize bytes, each prepared just before it is written.
// With flushToDisk the system is asked to start writing each piece back to the disk as
// soon as it is written (where it can be asked), so the flush at the end waits for the
// last pieces only, not for the whole file after the whole transformation.
FileWriteStatus WriteFileInPieces(const std::u16string& path, uint8_t* data, size_t size, size_t pieceSize,
                                  FilePiecePrepare prepare, void* context, const FileWriteOptions& options);

// Renames from to to, replacing an existing to in one step: to names either the old
// file or the new one, never none. Written through to the disk.
bool ReplaceFile(const std::u16string& from, const std::u16string& to);

// Copies, replacing an existing target; the copy keeps the source's attributes.
bool CopyFile(const std::u16string& from, const std::u16string& to);

// A file opened for appending (created when missing), shared for reading and writing.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool Open(const std::u16string& path);
  bool IsOpen() const { return m_handle != -1; }
  bool Append(const void* data, size_t size);
  void Close();

 private:
  intptr_t m_handle = -1;
};

// Test seam: makes the next file operations of one kind fail as the system would,
// without touching the disk. Shared by both backends.
namespace fault {

enum class FileOp { kOpenRead, kRead, kOpenWrite, kWrite, kReplace, kCopy, kCount };

// The next `times` operations of the kind fail.
void FailNext(FileOp op, int times = 1);
void ClearAll();
// Called by the backends: true when this operation is to fail (and consumes it).
bool ShouldFail(FileOp op);

}  // namespace fault

}  // namespace platform
