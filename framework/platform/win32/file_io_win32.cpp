#include <algorithm>
#include <new>

#include "base/confined_path.h"
#include "platform/alloc_fault.h"
#include "platform/file_io.h"
#include "platform/win32/security_win32.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

using fault::FileOp;
using fault::ShouldFail;

// Closes on scope exit unless closed before.
class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() {
    if (Valid()) CloseHandle(m_handle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return m_handle; }
  bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
  void Release() { m_handle = INVALID_HANDLE_VALUE; }
  bool Close() {
    const HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE m_handle;
};

// WriteFile takes 32-bit lengths.
constexpr size_t kMaxPiece = 0x40000000u;

Status WriteAll(HANDLE file, const uint8_t* data, size_t size, const std::u16string& path) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(file, data, static_cast<DWORD>(std::min(size, kMaxPiece)), &written, nullptr)) {
      return SystemFailure(path);
    }
    if (written == 0) return SystemFailure(ERROR_WRITE_FAULT, path);
    data += written;
    size -= written;
  }
  return Status::Ok();
}

// Creates a file that did not exist, for the owner only: CREATE_NEW refuses any entry at
// the name, a link included, and a link is never followed.
HANDLE CreateExclusive(const std::u16string& path, DWORD attributes) {
  // The folders on the way are held as themselves while the file is made.
  base::ConfinedFolder folder;
  if (!folder.Open(path)) return INVALID_HANDLE_VALUE;
  win32::OwnerOnlySecurity security(false);
  return CreateFileW(win32::Wide(path), GENERIC_WRITE, 0, security.Get(), CREATE_NEW,
                     attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Tries further names while the one chosen is taken (left by a crashed writer).
HANDLE CreateUniqueSibling(const std::u16string& path, DWORD attributes, std::u16string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = UniqueSiblingName(path);
    const HANDLE file = CreateExclusive(*name, attributes);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

DWORD Attributes(const FileWriteOptions& options) {
  return options.hiddenSystem ? (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) : FILE_ATTRIBUTE_NORMAL;
}

bool Rename(const std::u16string& from, const std::u16string& to) {
  base::ConfinedFolder source;
  base::ConfinedFolder target;
  if (!source.Open(from) || !target.Open(to)) return false;
  return MoveFileExW(win32::Wide(from), win32::Wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

Status ReadWholeFile(const std::u16string& path, FileBytes* content, FinalLink link, ReadProgress* progress) {
  content->data.reset();
  content->size = 0;
  if (ShouldFail(FileOp::kOpenRead)) return SystemFailure(ERROR_ACCESS_DENIED, path);
  // A folder opens with backup semantics, to be refused below by its kind; a link at the
  // name opens as itself when refused. Shared for deletion as well, so that a reader
  // never blocks a replacement (as on POSIX).
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS |
                      (link == FinalLink::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  base::ConfinedFolder folder;
  if (!folder.Open(path)) return SystemFailure(path);
  Handle file(CreateFileW(win32::Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, flags, nullptr));
  if (!file.Valid()) return SystemFailure(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Status(StatusCode::kNotAFile, path);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return SystemFailure(ERROR_CANT_ACCESS_FILE, path);
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(file.Get(), &fileSize)) return SystemFailure(path);
  const uint64_t size = static_cast<uint64_t>(fileSize.QuadPart);
  if (size > UINT32_MAX) return Status(StatusCode::kTooLarge, path);
  std::unique_ptr<uint8_t[]> data;
  if (!fault::ShouldFailAllocation(fault::AllocSite::kFileBuffer))
    data.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
  if (!data) return Status(StatusCode::kNoMemory, path);
  // One request, told as one piece.
  if (progress != nullptr) progress->Started(data.get(), static_cast<size_t>(size));
  DWORD read = 0;
  DWORD error = 0;
  if (!ReadFile(file.Get(), data.get(), static_cast<DWORD>(size), &read, nullptr)) {
    error = GetLastError();
    read = 0;
  }
  if (progress != nullptr && read > 0) progress->Arrived(read);
  if (ShouldFail(FileOp::kRead)) {
    read = read / 2;
    error = ERROR_READ_FAULT;
  }
  if (read != size) {
    if (progress != nullptr) progress->Abandoned();
    return Status(StatusCode::kShortRead, path, error);
  }
  content->data = std::move(data);
  content->size = static_cast<uint32_t>(size);
  return Status::Ok();
}

// The system's lazy writer writes a growing file back by itself: no flushes on the way.
struct FileWriter::Flusher {};

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() { Close(); }

void FileWriter::Close() {
  if (m_handle == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
  if (m_writing != m_path) DeleteFileW(win32::Wide(m_writing));
}

intptr_t FileWriter::CreateSibling(const std::u16string& path, const FileWriteOptions& options, std::u16string* name) {
  const HANDLE file = CreateUniqueSibling(path, Attributes(options), name);
  return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(file);
}

// The system's lazy writer writes parts back by itself; Finish waits for what is left.
// A replacement is a new file renamed over the old: a hidden or system file at the
// target is replaced as any other (CREATE_ALWAYS would refuse it).
Status FileWriter::Open(const std::u16string& path, const FileWriteOptions& options) {
  if (m_handle != -1) return Status(StatusCode::kBusy, path, ERROR_BUSY);
  if (ShouldFail(FileOp::kOpenWrite)) return SystemFailure(ERROR_ACCESS_DENIED, path);
  std::u16string writing = path;
  intptr_t handle = -1;
  if (options.createNew) {
    const HANDLE file = CreateExclusive(path, Attributes(options));
    if (file != INVALID_HANDLE_VALUE) handle = reinterpret_cast<intptr_t>(file);
  } else {
    handle = CreateSibling(path, options, &writing);
  }
  if (handle == -1) return SystemFailure(path);
  Opened(handle, path, writing, options);
  return Status::Ok();
}

Status FileWriter::Write(const void* data, size_t size) {
  if (m_handle == -1) return Status(StatusCode::kIoError, m_path, ERROR_INVALID_HANDLE);
  if (!m_failure.IsOk()) return m_failure;
  const HANDLE file = reinterpret_cast<HANDLE>(m_handle);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (m_failWrite) {
    // As a full disk would: part of the data, then an error.
    WriteAll(file, bytes, size / 2, m_writing).IgnoreError();
    m_failure = SystemFailure(ERROR_DISK_FULL, m_writing);
    return m_failure;
  }
  m_failure = WriteAll(file, bytes, size, m_writing);
  if (!m_failure.IsOk()) return m_failure;
  m_written += size;
  return Status::Ok();
}

Status FileWriter::Finish() {
  if (m_handle == -1) return Status(StatusCode::kIoError, m_path, ERROR_INVALID_HANDLE);
  Handle file(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
  const std::u16string writing = m_writing;
  m_writing = m_path;
  // A replacement that does not complete takes its own name with it; the status is made
  // before, so the clean-up cannot change it.
  const auto fail = [&](Status failure) {
    if (writing != m_path) {
      if (file.Valid()) file.Close();
      DeleteFileW(win32::Wide(writing));
    }
    return failure;
  };
  // A full disk, also for a file left empty.
  if (m_failWrite) return fail(m_failure.IsOk() ? SystemFailure(ERROR_DISK_FULL, writing) : m_failure);
  if (!m_failure.IsOk()) return fail(m_failure);
  if (m_options.flushToDisk) {
    if (ShouldFail(FileOp::kFlush)) return fail(SystemFailure(ERROR_WRITE_FAULT, writing));
    if (!FlushFileBuffers(file.Get())) return fail(SystemFailure(writing));
  }
  if (!file.Close()) return fail(SystemFailure(writing));
  if (writing != m_path && !Rename(writing, m_path)) return fail(SystemFailure(m_path));
  return Status::Ok();
}

Status ReplaceFile(const std::u16string& from, const std::u16string& to, ReplacedFile* /*replaced*/) {
  if (ShouldFail(FileOp::kReplace)) return SystemFailure(ERROR_ACCESS_DENIED, to);
  if (!Rename(from, to)) return SystemFailure(to);
  return Status::Ok();
}

// Nothing is held here (ReplaceFile above); a handle would be a file's.
void ReplacedFile::CloseHeld(intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

Status CopyFile(const std::u16string& from, const std::u16string& to) {
  if (ShouldFail(FileOp::kCopy)) return SystemFailure(ERROR_ACCESS_DENIED, to);
  // The copy is made under a name of its own (failing when that name exists), then
  // renamed over the target.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::u16string sibling = UniqueSiblingName(to);
    if (!CopyFileW(win32::Wide(from), win32::Wide(sibling), TRUE)) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return SystemFailure(error, from);
    }
    if (Rename(sibling, to)) return Status::Ok();
    const Status failure = SystemFailure(to);
    DeleteFileW(win32::Wide(sibling));
    return failure;
  }
  return SystemFailure(ERROR_FILE_EXISTS, to);
}

static_assert(sizeof(HANDLE) == sizeof(intptr_t), "a HANDLE must fit the handle field");

Status AppendFile::Open(const std::u16string& path) {
  win32::OwnerOnlySecurity security(false);
  if (!base::AppendFile::Open(path, security.Get())) return SystemFailure(path);
  return Status::Ok();
}

}  // namespace platform
