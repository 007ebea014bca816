#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "base/confined_path.h"
#include "platform/alloc_fault.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/posix/confined_posix.h"

namespace platform {

namespace {

using fault::FileOp;
using fault::ShouldFail;

// Closes on scope exit unless released.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  void Release() { m_fd = -1; }
  // Gives the descriptor up to the caller.
  int Take() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  // Closes the one held, then holds fd.
  void Reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  // Closes now; false when the system reports an error.
  bool Close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads until size bytes or the end; the count read. *error: errno of a failed read, or 0.
// With progress, in pieces, each told as it arrives.
size_t ReadAll(int fd, uint8_t* data, size_t size, int* error, ReadProgress* progress) {
  constexpr size_t kPieceBytes = size_t{4} << 20;
  size_t done = 0;
  *error = 0;
  while (done < size) {
    const size_t want = progress != nullptr && size - done > kPieceBytes ? kPieceBytes : size - done;
    const ssize_t n = ::read(fd, data + done, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
    if (progress != nullptr) progress->Arrived(done);
  }
  return done;
}

// Write-behind: starts writing the range just written back to the disk, and waits for
// the range eight lengths back to be on it. The flush at the end then waits for the last
// pieces only, and a large file's dirty pages stay bounded. Best effort: the flush at
// the end waits for everything and reports.
void WriteBehind(int fd, size_t offset, size_t length) {
#if defined(SYNC_FILE_RANGE_WRITE)
  constexpr size_t kPiecesBehind = 8;
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
  if (offset >= kPiecesBehind * length) {
    ::sync_file_range(fd, static_cast<off_t>(offset - kPiecesBehind * length), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WAIT_BEFORE);
  }
#else
  (void)fd;
  (void)offset;
  (void)length;
#endif
}

// Flushes what was written so far to the disk (with the file's size and times, or its
// data only), or fails as the flush seam says.
Status Flush(int fd, bool withMetadata, const std::u16string& path) {
  if (ShouldFail(FileOp::kFlush)) return SystemFailure(EIO, path);
  if ((withMetadata ? ::fsync(fd) : ::fdatasync(fd)) != 0) return SystemFailure(path);
  return Status::Ok();
}

// Creates a file that did not exist, for the owner only: never through a link, never
// an entry that is already there (O_EXCL refuses a link at the name too), never in a
// folder reached through a link beneath a confined root.
int CreateExclusive(const std::u16string& path, mode_t mode) {
  base::ConfinedFolder folder;
  if (!folder.Open(path)) return -1;
  return ::openat(folder.Folder(), folder.Name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode & 0600);
}

// Tries further names while the one chosen is taken (a name a crashed writer left, a
// reused process id): each is unique to this process while it runs.
int CreateUniqueSibling(const std::u16string& path, mode_t mode, std::u16string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = UniqueSiblingName(path);
    const int fd = CreateExclusive(*name, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Removes a name (a link there itself, never its target); best effort.
void Unlink(const std::u16string& path) {
  base::ConfinedFolder folder;
  if (folder.Open(path)) ::unlinkat(folder.Folder(), folder.Name().c_str(), 0);
}

// Renames within the folders reached as base/confined_path.h says; false with errno.
bool Rename(const std::u16string& from, const std::u16string& to) {
  base::ConfinedFolder source;
  base::ConfinedFolder target;
  if (!source.Open(from) || !target.Open(to)) return false;
  return ::renameat(source.Folder(), source.Name().c_str(), target.Folder(), target.Name().c_str()) == 0;
}

// Makes a rename or a new file in the folder durable; best effort.
void SyncParentFolder(const std::u16string& path) {
  base::ConfinedFolder folder;
  if (!folder.Open(path)) return;
  const int fd = ::openat(folder.Folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Opens a file to read and checks the descriptor: a regular file and, for kRefuse, one
// nobody else can have written. *fd owns the descriptor on success.
Status OpenToRead(const std::u16string& path, FinalLink link, Fd* fd, struct stat* st) {
  if (ShouldFail(FileOp::kOpenRead)) return SystemFailure(EACCES, path);
  // Without blocking: a FIFO opens at once (and is refused below) instead of waiting
  // for a writer; a regular file reads the same either way.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (link == FinalLink::kRefuse ? O_NOFOLLOW : 0);
  base::ConfinedFolder folder;
  if (!folder.Open(path)) return ConfinedFailure(folder, path);
  Fd opened(::openat(folder.Folder(), folder.Name().c_str(), flags));
  if (!opened.Valid()) return SystemFailure(path);
  if (::fstat(opened.Get(), st) != 0) return SystemFailure(path);
  if (!S_ISREG(st->st_mode)) return Status(StatusCode::kNotAFile, path);
  // A file of ours is believed only when nobody else can have written it, as an SSH
  // server believes a key file: owned by this user or root, writable by no one else.
  if (link == FinalLink::kRefuse &&
      ((st->st_uid != ::geteuid() && st->st_uid != 0) || (st->st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    return Status(StatusCode::kUnsafeFile, path);
  }
  fd->Reset(opened.Take());
  return Status::Ok();
}

}  // namespace

Status ReadWholeFile(const std::u16string& path, FileBytes* content, FinalLink link, ReadProgress* progress) {
  content->data.reset();
  content->size = 0;
  Fd fd(-1);
  struct stat st {};
  Status opened = OpenToRead(path, link, &fd, &st);
  if (!opened.IsOk()) return opened;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > UINT32_MAX) return Status(StatusCode::kTooLarge, path);
  std::unique_ptr<uint8_t[]> data;
  if (!fault::ShouldFailAllocation(fault::AllocSite::kFileBuffer))
    data.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
  if (!data) return Status(StatusCode::kNoMemory, path);
  platform::AdviseLargePages(data.get(), static_cast<size_t>(size));
  if (progress != nullptr) progress->Started(data.get(), static_cast<size_t>(size));
  int error = 0;
  size_t read = ReadAll(fd.Get(), data.get(), static_cast<size_t>(size), &error, progress);
  if (ShouldFail(FileOp::kRead)) {
    read = read / 2;
    error = EIO;
  }
  if (read != size) {
    if (progress != nullptr) progress->Abandoned();
    return Status(StatusCode::kShortRead, path, static_cast<uint32_t>(error));
  }
  content->data = std::move(data);
  content->size = static_cast<uint32_t>(size);
  return Status::Ok();
}

// Flushes a growing file to the disk on a thread of its own, one flush at a time, while
// the writer goes on writing. A disk with a write cache of its own empties it at each
// flush; without these, the flush at the end waits for the whole file's worth (on a
// virtual disk, about as long as a fifth of a save). The system reports a failed
// flush once per open file, so a failure is kept here for Finish to report.
struct FileWriter::Flusher {
  // Bytes written between the starts of two flushes.
  static constexpr uint64_t kEvery = uint64_t{16} << 20;

  std::thread thread;
  std::atomic<bool> running{false};
  Status failure;          // the flush thread's, read after Wait
  uint64_t startedAt = 0;  // bytes written when the last flush started; the writer's

  ~Flusher() { Wait(); }
  void Wait() {
    if (thread.joinable()) thread.join();
  }
  void StartIfDue(int fd, uint64_t written, const std::u16string& path) {
    if (written - startedAt < kEvery || running.load(std::memory_order_acquire)) return;
    Wait();
    startedAt = written;
    running.store(true, std::memory_order_relaxed);
    try {
      thread = std::thread([this, fd, &path] {
        Status flushed = Flush(fd, false, path);
        if (!flushed.IsOk() && failure.IsOk()) failure = std::move(flushed);
        running.store(false, std::memory_order_release);
      });
    } catch (const std::system_error&) {
      running.store(false, std::memory_order_relaxed);  // no thread: Finish flushes it all
    }
  }
};

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() { Close(); }

void FileWriter::Close() {
  if (m_handle == -1) return;
  m_flusher.reset();  // its flush uses the file
  ::close(static_cast<int>(m_handle));
  m_handle = -1;
  if (m_writing != m_path) Unlink(m_writing);
}

intptr_t FileWriter::CreateSibling(const std::u16string& path, const FileWriteOptions& /*options*/,
                                   std::u16string* name) {
  return CreateUniqueSibling(path, 0600, name);
}

Status FileWriter::Open(const std::u16string& path, const FileWriteOptions& options) {
  if (m_handle != -1) return Status(StatusCode::kBusy, path, EBUSY);
  if (ShouldFail(FileOp::kOpenWrite)) return SystemFailure(EACCES, path);
  std::u16string writing = path;
  const int fd =
      options.createNew ? CreateExclusive(path, 0600) : static_cast<int>(CreateSibling(path, options, &writing));
  if (fd < 0) return SystemFailure(path);
  Opened(fd, path, writing, options);
  return Status::Ok();
}

Status FileWriter::Write(const void* data, size_t size) {
  if (m_handle == -1) return Status(StatusCode::kIoError, m_path, EBADF);
  if (!m_failure.IsOk()) return m_failure;
  const int fd = static_cast<int>(m_handle);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (m_failWrite) {
    // As a full disk would: part of the data, then an error.
    WriteAll(fd, bytes, size / 2);
    m_failure = SystemFailure(ENOSPC, m_writing);
    return m_failure;
  }
  if (!WriteAll(fd, bytes, size)) {
    m_failure = SystemFailure(m_writing);
    return m_failure;
  }
  m_written += size;
  if (m_options.flushToDisk) {
    WriteBehind(fd, static_cast<size_t>(m_written - size), size);
    if (m_flusher == nullptr && m_written >= Flusher::kEvery) m_flusher.reset(new (std::nothrow) Flusher());
    if (m_flusher != nullptr) m_flusher->StartIfDue(fd, m_written, m_writing);
  }
  return Status::Ok();
}

Status FileWriter::Finish() {
  if (m_handle == -1) return Status(StatusCode::kIoError, m_path, EBADF);
  Status flushed;
  if (m_flusher != nullptr) {
    m_flusher->Wait();
    flushed = std::move(m_flusher->failure);
    m_flusher.reset();
  }
  Fd fd(static_cast<int>(m_handle));
  m_handle = -1;
  // A replacement that does not complete takes its own name with it.
  struct DropSibling {
    FileWriter* writer;
    ~DropSibling() {
      if (writer->m_writing == writer->m_path) return;
      Unlink(writer->m_writing);
      writer->m_writing = writer->m_path;
    }
  } dropSibling{this};
  // A full disk, also for a file left empty.
  if (m_failWrite) return m_failure.IsOk() ? SystemFailure(ENOSPC, m_writing) : m_failure;
  if (!m_failure.IsOk()) return m_failure;
  if (!flushed.IsOk()) return flushed;
  if (m_options.flushToDisk) {
    Status synced = Flush(fd.Get(), true, m_writing);
    if (!synced.IsOk()) return synced;
  }
  if (!fd.Close()) return SystemFailure(m_writing);
  if (m_writing != m_path) {
    // rename replaces a link or a file at the target; it never writes through one.
    if (!Rename(m_writing, m_path)) return SystemFailure(m_path);
    m_writing = m_path;
  }
  if (m_options.flushToDisk) SyncParentFolder(m_path);
  return Status::Ok();
}

Status ReplaceFile(const std::u16string& from, const std::u16string& to, ReplacedFile* replaced) {
  if (ShouldFail(FileOp::kReplace)) return SystemFailure(EACCES, to);
  // Held open across the rename, the old file loses its name only: its storage is
  // given back at the close, which the holder makes later on a thread of its own. No
  // file to hold (none, a link, anything not ours to read) is replaced as without.
  Fd old(-1);
  if (replaced != nullptr) {
    struct stat st {};
    OpenToRead(to, FinalLink::kRefuse, &old, &st).IgnoreError();
  }
  // A failed rename leaves the old file its name: closing it here gives nothing back.
  if (!Rename(from, to)) return SystemFailure(to);
  SyncParentFolder(to);
  if (old.Valid()) replaced->Hold(old.Take());
  return Status::Ok();
}

void ReplacedFile::CloseHeld(intptr_t handle) { ::close(static_cast<int>(handle)); }

Status CopyFile(const std::u16string& from, const std::u16string& to) {
  if (ShouldFail(FileOp::kCopy)) return SystemFailure(EACCES, to);
  base::ConfinedFolder source;
  if (!source.Open(from)) return ConfinedFailure(source, from);
  Fd in(::openat(source.Folder(), source.Name().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!in.Valid()) return SystemFailure(from);
  struct stat st {};
  if (::fstat(in.Get(), &st) != 0) return SystemFailure(from);
  if (!S_ISREG(st.st_mode)) return Status(StatusCode::kNotAFile, from);
  std::u16string sibling;
  Fd out(CreateUniqueSibling(to, st.st_mode, &sibling));
  if (!out.Valid()) return SystemFailure(sibling);
  // The status first: the clean-up must not change the error it reports.
  const auto fail = [&sibling](Status failure) {
    Unlink(sibling);
    return failure;
  };
  uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.Get(), buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(SystemFailure(from));
    }
    if (n == 0) break;
    if (!WriteAll(out.Get(), buffer, static_cast<size_t>(n))) return fail(SystemFailure(sibling));
  }
  if (!out.Close()) return fail(SystemFailure(sibling));
  if (!Rename(sibling, to)) return fail(SystemFailure(to));
  return Status::Ok();
}

Status AppendFile::Open(const std::u16string& path) {
  if (!base::AppendFile::Open(path)) return SystemFailure(path);
  return Status::Ok();
}

}  // namespace platform
