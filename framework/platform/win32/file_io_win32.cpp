#include "platform/alloc_fault.h"
#include "platform/file_io.h"

#include <algorithm>
#include <new>

#include "platform/win32/win32_api.h"

namespace platform {

namespace {

using fault::FileOp;
using fault::ShouldFail;

// Closes on scope exit unless closed before; keeps the thread's last error.
class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() {
    if (Valid()) {
      const DWORD saved = GetLastError();
      CloseHandle(m_handle);
      SetLastError(saved);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return m_handle; }
  bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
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

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(file, data, static_cast<DWORD>(std::min(size, kMaxPiece)), &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

FileReadStatus ReadWholeFile(const std::u16string& path, FileBytes* content) {
  content->data.reset();
  content->size = 0;
  if (ShouldFail(FileOp::kOpenRead)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FileReadStatus::kOpenFailed;
  }
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: it fails here too.
  // Shared for deletion as well, so that a reader never blocks a replacement (as on POSIX).
  Handle file(CreateFileW(win32::Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return FileReadStatus::kOpenFailed;
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(file.Get(), &fileSize)) return FileReadStatus::kOpenFailed;
  const uint64_t size = static_cast<uint64_t>(fileSize.QuadPart);
  if (size > UINT32_MAX) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return FileReadStatus::kTooLarge;
  }
  std::unique_ptr<uint8_t[]> data;
  if (!fault::ShouldFailAllocation(fault::AllocSite::kFileBuffer)) data.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FileReadStatus::kNoMemory;
  }
  DWORD read = 0;
  if (!ReadFile(file.Get(), data.get(), static_cast<DWORD>(size), &read, nullptr)) read = 0;
  if (ShouldFail(FileOp::kRead)) {
    read = read / 2;
    SetLastError(ERROR_READ_FAULT);
  }
  if (read != size) return FileReadStatus::kShortRead;
  content->data = std::move(data);
  content->size = static_cast<uint32_t>(size);
  return FileReadStatus::kOk;
}

// The system's lazy writer writes a growing file back by itself: no flushes on the way.
struct FileWriter::Flusher {};

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() { Close(); }

void FileWriter::Close() {
  if (m_handle == -1) return;
  const DWORD saved = GetLastError();
  CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
  SetLastError(saved);
}

// The system's lazy writer writes parts back by itself; Finish waits for what is left.
// Note: Windows refuses to overwrite (CREATE_ALWAYS) a hidden or system file unless
// the same attributes are asked for; the caller that made it hidden asks again.
FileWriteStatus FileWriter::Open(const std::u16string& path, const FileWriteOptions& options) {
  if (m_handle != -1) {
    SetLastError(ERROR_BUSY);
    return FileWriteStatus::kOpenFailed;
  }
  if (ShouldFail(FileOp::kOpenWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FileWriteStatus::kOpenFailed;
  }
  const DWORD attributes =
      options.hiddenSystem ? (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) : FILE_ATTRIBUTE_NORMAL;
  const HANDLE file = CreateFileW(win32::Wide(path), GENERIC_WRITE, 0, nullptr,
                                  options.createNew ? CREATE_NEW : CREATE_ALWAYS, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileWriteStatus::kOpenFailed;
  Opened(reinterpret_cast<intptr_t>(file), path, options);
  return FileWriteStatus::kOk;
}

bool FileWriter::Write(const void* data, size_t size) {
  if (m_handle == -1 || m_failed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const HANDLE file = reinterpret_cast<HANDLE>(m_handle);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (m_failWrite) {
    // As a full disk would: part of the data, then an error.
    WriteAll(file, bytes, size / 2);
    m_failed = true;
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  if (!WriteAll(file, bytes, size)) {
    m_failed = true;
    return false;
  }
  m_written += size;
  return true;
}

FileWriteStatus FileWriter::Finish() {
  if (m_handle == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FileWriteStatus::kWriteFailed;
  }
  Handle file(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
  if (m_failWrite || m_failed) {
    if (m_failWrite) SetLastError(ERROR_DISK_FULL);  // a full disk, also for a file left empty
    return FileWriteStatus::kWriteFailed;
  }
  if (m_options.flushToDisk) {
    if (ShouldFail(FileOp::kFlush)) {
      SetLastError(ERROR_WRITE_FAULT);
      return FileWriteStatus::kWriteFailed;
    }
    if (!FlushFileBuffers(file.Get())) return FileWriteStatus::kWriteFailed;
  }
  if (!file.Close()) return FileWriteStatus::kWriteFailed;
  return FileWriteStatus::kOk;
}

bool ReplaceFile(const std::u16string& from, const std::u16string& to) {
  if (ShouldFail(FileOp::kReplace)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return MoveFileExW(win32::Wide(from), win32::Wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool CopyFile(const std::u16string& from, const std::u16string& to) {
  if (ShouldFail(FileOp::kCopy)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return CopyFileW(win32::Wide(from), win32::Wide(to), FALSE) != 0;
}

static_assert(sizeof(HANDLE) == sizeof(intptr_t), "a HANDLE must fit the handle field");

AppendFile::~AppendFile() { Close(); }

// Append-only access: every write goes to the end, also with other writers.
bool AppendFile::Open(const std::u16string& path) {
  Close();
  const HANDLE file = CreateFileW(win32::Wide(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  m_handle = reinterpret_cast<intptr_t>(file);
  return true;
}

bool AppendFile::Append(const void* data, size_t size) {
  if (m_handle == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return WriteAll(reinterpret_cast<HANDLE>(m_handle), static_cast<const uint8_t*>(data), size);
}

void AppendFile::Close() {
  if (m_handle == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
}

}  // namespace platform
