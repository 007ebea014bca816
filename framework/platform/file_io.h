// Whole-file reads and writes, atomic replacement and copies. Paths as in platform/file.h
// (UTF-16, '\' separators). A failure's status names the path and the system's error.
//
// Files are created new, never opened through a link and never truncated in place: a
// writer creates a name of its own beside the target (exclusively, without following a
// link, readable and writable by the owner only) and renames it over the target when
// done. A link or a file planted at any name the writer uses is replaced or refused,
// its target never written. Reads open without blocking and take regular files only,
// so a FIFO or a device in place of a file is an error at once, never a hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/append_file.h"
#include "platform/mutex.h"
#include "platform/status.h"

namespace platform {

struct FileBytes {
  std::unique_ptr<uint8_t[]> data;  // uninitialised beyond size
  uint32_t size = 0;
};

// What a read does with a link at the path itself (links on the way are followed but
// beneath a confined root, base/confined_path.h).
enum class FinalLink {
  kRefuse,  // a name of our own: a link there was planted, and opening fails; so does a
            // file owned by another user than this one or root, or writable by group or
            // others (POSIX, on the opened file: kUnsafeFile)
  kFollow,  // a name an operator gave, which may be a link on purpose
};

// Told of a whole-file read as it goes, on the reading thread, so that a consumer can
// work on the first bytes while the later ones are read: Started once the buffer is
// had (before any byte), then Arrived with the bytes read from the start so far, and
// Abandoned when the read fails after Started. The buffer is freed once Abandoned
// returns: the consumer stops using it first.
class ReadProgress {
 public:
  virtual void Started(uint8_t* data, size_t size) = 0;
  virtual void Arrived(size_t bytes) = 0;
  virtual void Abandoned() = 0;

 protected:
  ~ReadProgress() = default;
};

// The whole content, read with one request to the system. kNotAFile: a folder, FIFO,
// device or socket is at the path. kTooLarge (the size does not fit 32 bits), kNoMemory
// and kShortRead (fewer bytes than its size): opened, but not read whole. Any other
// failure: not opened (no file, no access, a link refused).
// With progress, read in pieces and told of each.
Status ReadWholeFile(const std::u16string& path, FileBytes* content, FinalLink link = FinalLink::kRefuse,
                     ReadProgress* progress = nullptr);
inline bool OpenedButNotReadWhole(const Status& read) {
  return read.Code() == StatusCode::kTooLarge || read.Code() == StatusCode::kNoMemory ||
         read.Code() == StatusCode::kShortRead;
}

// A name beside path that no other writer uses at the same time: the path, the
// process's id, a counter and ".tmp". For files written in full and renamed into place.
std::u16string UniqueSiblingName(const std::u16string& path);

struct FileWriteOptions {
  // Creates the file itself and fails when the name exists. Otherwise the content goes
  // to a name of its own beside the file (UniqueSiblingName), renamed over the file by
  // Finish: the file is the old one or the new one, never part of one.
  bool createNew = false;
  bool hiddenSystem = false;  // hidden and system attributes where the platform has them
  bool flushToDisk = true;    // on the disk, not only in the system's cache, before closing
};

// Open, one Write and Finish of a FileWriter.
Status WriteWholeFile(const std::u16string& path, const void* data, size_t size, const FileWriteOptions& options);

// A file written in successive parts: Open, Write as often as needed, Finish. With
// flushToDisk the system is asked to write each part back to the disk as soon as it is
// written, and a large file is flushed to the disk on a thread of the writer's own as it
// grows (where the system can be asked); Finish flushes what is left before closing and
// reports a failure of any of these flushes. A writer destroyed unfinished closes the
// file as it is; one that replaces a file deletes its own name instead, leaving the
// target as it was.
class FileWriter {
 public:
  FileWriter();
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Fails also when a link or any other entry is at the name created (kExists).
  Status Open(const std::u16string& path, const FileWriteOptions& options);
  // A failure spends the writer: Finish then reports it again.
  Status Write(const void* data, size_t size);
  // Fails when a write, a flush, the close or the rename failed (a failed replacement
  // leaves the target as it was).
  Status Finish();
  // Closes without flushing: a new file keeps what was written (to delete a failed
  // one); a replacement's own name is deleted.
  void Close();

 private:
  // The state of a freshly opened file, the full-disk seam asked; both backends.
  void Opened(intptr_t handle, const std::u16string& path, const std::u16string& writing,
              const FileWriteOptions& options);
  // Creates a replacement's own name beside path: the handle, or -1.
  static intptr_t CreateSibling(const std::u16string& path, const FileWriteOptions& options, std::u16string* name);

  struct Flusher;  // per backend
  intptr_t m_handle = -1;
  std::unique_ptr<Flusher> m_flusher;
  uint64_t m_written = 0;
  FileWriteOptions m_options;
  std::u16string m_path;     // the file the content is for
  std::u16string m_writing;  // the name written: m_path, or a replacement's own name
  bool m_failWrite = false;  // the full-disk seam: the next write stops halfway
  Status m_failure;          // the write that spent the writer
};

// The file that a replacement took the place of, kept open across the rename so that
// the rename only drops a name: the system gives the storage of a file whose last name
// went back at its last close (on a memory file system, tens of milliseconds for a few
// hundred megabytes), and Release makes that close on a thread of its own, off the
// replacing call's path. Any thread may call; the destructor waits, and closes a file
// still held.
class ReplacedFile {
 public:
  ReplacedFile() = default;
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // True from a replacement that kept the old file until Release.
  bool Held();
  // Closes the file held on a thread of its own (here when no thread can be had).
  void Release();
  // Waits for the close that Release started.
  void Wait();

 private:
  friend Status ReplaceFile(const std::u16string& from, const std::u16string& to, ReplacedFile* replaced);
  // Waits for an earlier close and closes a file still held, then holds handle.
  void Hold(intptr_t handle);
  // Per backend.
  static void CloseHeld(intptr_t handle);

  Mutex m_mutex;
  intptr_t m_handle RTS_GUARDED_BY(m_mutex) = -1;
  std::thread m_closer RTS_GUARDED_BY(m_mutex);
};

// Renames from to to, replacing an existing to in one step: to names either the old
// file or the new one, never none. Written through to the disk.
// With replaced (POSIX), the file at to is opened first as ReadWholeFile opens a file of
// ours (a link there is not followed; only a regular file of this user or root that no
// one else can write) and, when the rename succeeds, held in *replaced; anything else
// at to is replaced as without it. Windows holds nothing; its replacement is as without.
Status ReplaceFile(const std::u16string& from, const std::u16string& to, ReplacedFile* replaced = nullptr);

// Copies to a name of its own beside to, renamed over to: an existing target (or a link
// there) is replaced, never written through. The copy keeps the source's attributes,
// with access for the owner only.
Status CopyFile(const std::u16string& from, const std::u16string& to);

// A file opened for appending (created when missing, for the owner only), shared for
// reading and writing. A link at the name, or anything but a regular file of the
// process's own user, is refused (base::AppendFile, with the owner-only access list on
// Windows).
class AppendFile : public base::AppendFile {
 public:
  Status Open(const std::u16string& path);
};

// Test seam: makes the next file operations of one kind fail as the system would,
// without touching the disk. Shared by both backends.
namespace fault {

enum class FileOp { kOpenRead, kRead, kOpenWrite, kWrite, kFlush, kReplace, kCopy, kCount };

// The next `times` operations of the kind fail.
void FailNext(FileOp op, int times = 1);
// Clears every seam of the table: file operations, allocations, listings.
void ClearAll();
// Called by the backends: true when this operation is to fail (and consumes it).
bool ShouldFail(FileOp op);

}  // namespace fault

}  // namespace platform
