#include <string>

#include "base/confined_path.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/win32/security_win32.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

// The locked byte lies far beyond the holder's id at the start: a locked range cannot
// be read by others on Windows, and the id must stay readable.
constexpr DWORD kLockOffsetHigh = 0x40000000;

bool LockByte(HANDLE file, bool wait) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

uint32_t ReadHolder(HANDLE file) {
  char text[16] = {};
  OVERLAPPED at{};
  DWORD read = 0;
  if (!ReadFile(file, text, sizeof(text) - 1, &read, &at)) return 0;
  uint32_t pid = 0;
  for (DWORD i = 0; i < read && text[i] >= '0' && text[i] <= '9'; ++i) {
    pid = pid * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return pid;
}

}  // namespace

FileLock::~FileLock() { Release(); }

Status FileLock::Acquire(const std::u16string& path, bool wait, uint32_t* holder) {
  Release();
  *holder = 0;
  base::ConfinedFolder folder;
  if (!folder.Open(path)) return SystemFailure(path);
  win32::OwnerOnlySecurity security(false);
  const HANDLE file =
      CreateFileW(win32::Wide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, security.Get(),
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemFailure(path);
  // The status is made before the close, which must not change it.
  const auto fail = [file](Status failure) {
    CloseHandle(file);
    return failure;
  };
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return fail(Status(StatusCode::kNotAFile, path));
  }
  // A second name elsewhere (a hard link planted at ours): the pid would be written there.
  if (info.nNumberOfLinks != 1) return fail(Status(StatusCode::kHardLinked, path));
  if (!LockByte(file, false)) {
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return fail(SystemFailure(error, path));
    if (!wait) {
      *holder = ReadHolder(file);
      return fail(SystemFailure(ERROR_LOCK_VIOLATION, path));
    }
    if (!LockByte(file, true)) return fail(SystemFailure(path));
  }
  const std::string pid = std::to_string(CurrentProcessId()) + "\r\n";
  OVERLAPPED at{};
  DWORD written = 0;
  WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, &at);  // the holder's name only
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(pid.size());
  if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  m_handle = reinterpret_cast<intptr_t>(file);
  return Status::Ok();
}

void FileLock::Release() {
  if (m_handle == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_handle));  // releases the lock; the file stays
  m_handle = -1;
}

}  // namespace platform
