/*
 * Lists folders, describes files by path or by handle, and reads file contents in sequence,
 * turning failed system calls into a Status. The path route (GetFileInfo) and the handle route
 * (ScanFile::Describe) both end in DescribeHandle, so they fill the same fields in the same way.
 * Reparse points are opened as themselves, not followed. A ScanFile owns one handle in m_handle,
 * set to -1 on closing: Open or Adopt stores it, Check keeps it only for a plain file on a disk,
 * and Read and Describe then work on it.
 */
#include "platform/file_walk.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

// Reparse points (links, mount points) are not followed.
EntryKind KindOfAttributes(DWORD attributes) {
  // Tested before the directory bit because a junction or a folder link carries both. In the other
  // order it would count as a folder, and a recursive walk could follow it into a loop.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kOther;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kFolder;
  return EntryKind::kFile;
}

// Matches exactly "." and "..". Names such as ".git" or "..." fail on the second or third
// character and are listed.
bool IsDotName(const wchar_t* name) { return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)); }

}  // namespace

Status ListFolder(const std::u16string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  if (fault::ShouldFailListing(folder)) return SystemFailure(ERROR_ACCESS_DENIED, folder);
  std::u16string pattern = folder;
  if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(win32::Wide(pattern), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return SystemFailure(folder);
  do {
    // In a do-while loop, continue jumps to the condition, so the search still advances.
    if (IsDotName(found.cFileName)) continue;
    entries->push_back(
        FolderEntry{std::u16string(win32::Utf16(found.cFileName)), KindOfAttributes(found.dwFileAttributes)});
  } while (FindNextFileW(search, &found));
  // The loop ends both at the end of the list and on an error, and only the last error tells them
  // apart. It is read before FindClose, which may change it. After a failure the entries found so
  // far stay in the vector.
  Status listed = GetLastError() == ERROR_NO_MORE_FILES ? Status::Ok() : SystemFailure(folder);
  FindClose(search);
  return listed;
}

namespace {

// File times count 100 ns from 1601: as nanoseconds from 1970 they fit 64 bits (from 1601
// they would not), on the same clock as FileTimeNowNs.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000;

// One tick is 100 ns. For example, 116444736010000000 is 10000000 ticks after 1970 and gives
// 1000000000, one second.
int64_t Nanoseconds(int64_t fileTime) { return (fileTime - kUnixEpochInFileTime) * 100; }
int64_t Nanoseconds(const LARGE_INTEGER& time) { return Nanoseconds(time.QuadPart); }

// Kind, size, attributes and index of an open handle, and its token when asked for.
Status DescribeHandle(HANDLE file, std::u16string_view name, FileInfo* info, FileToken* token) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(file, &data)) return SystemFailure(name);
  info->kind = KindOfAttributes(data.dwFileAttributes);
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. A
  // high half of 1 and a low half of 5 give 4294967301 bytes.
  info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->attributes = data.dwFileAttributes;
  info->indexHigh = data.nFileIndexHigh;
  info->indexLow = data.nFileIndexLow;
  if (token == nullptr) return Status::Ok();
  // The second query supplies ChangeTime, which the first structure lacks. If it fails, info is
  // already filled but the token has not been touched.
  FILE_BASIC_INFO times;
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof(times))) return SystemFailure(name);
  token->device = data.dwVolumeSerialNumber;
  token->file = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  token->size = info->size;
  token->modifiedNs = Nanoseconds(times.LastWriteTime);
  token->changedNs = Nanoseconds(times.ChangeTime);
  token->bornNs = Nanoseconds(times.CreationTime);
  return Status::Ok();
}

}  // namespace

Status GetFileInfo(const std::u16string& path, FileInfo* info, FileToken* token) {
  *info = FileInfo();
  if (token != nullptr) *token = FileToken();
  // Backup semantics are needed to open a folder at all. Asking only for attributes, with all
  // sharing allowed, also works on files that others have open.
  HANDLE file =
      CreateFileW(win32::Wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemFailure(path);
  // The failure status reads the last error inside this call, so the handle is closed only
  // afterwards.
  Status described = DescribeHandle(file, path, info, token);
  CloseHandle(file);
  return described;
}

char16_t PathSeparator() { return u'\\'; }

Status AbsolutePath(const std::u16string& path, std::u16string* absolute) {
  // Without a buffer the result counts the terminating null, while a successful second call leaves
  // it out: for "C:\a" first 5, then 4. A second result that is not smaller therefore means the
  // path has outgrown the buffer.
  const DWORD needed = GetFullPathNameW(win32::Wide(path), 0, nullptr, nullptr);
  if (needed == 0) return SystemFailure(path);
  std::u16string full(needed, u'\0');
  const DWORD written = GetFullPathNameW(win32::Wide(path), needed, win32::Wide(&full[0]), nullptr);
  if (written == 0) return SystemFailure(path);
  // The current folder changed between the two calls.
  if (written >= needed) return Status(StatusCode::kIoError, path);
  full.resize(written);
  // GetFullPathNameW only works on the text, so this is what makes a missing path fail. The output
  // is not written until it passes.
  if (GetFileAttributesW(win32::Wide(full)) == INVALID_FILE_ATTRIBUTES) return SystemFailure(path);
  *absolute = full;
  return Status::Ok();
}

int64_t FileTimeNowNs() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return Nanoseconds(static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime));
}

ScanFile::~ScanFile() { Close(); }

Status ScanFile::Open(const std::u16string& path) {
  Close();
  // A reparse point is opened itself, not followed; the check below refuses it.
  HANDLE file = CreateFileW(win32::Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemFailure(path);
  // Stored before the check, because Check works on m_handle and closes it on refusal.
  m_handle = reinterpret_cast<intptr_t>(file);
  m_hiddenName = false;  // Windows keeps hidden as an attribute of the file
  return Check(path);
}

// Takes over the handle: a refused one is closed here too, so the caller must not close it again.
Status ScanFile::Adopt(intptr_t handle, const std::u16string& name) {
  Close();
  m_handle = handle;
  return Check(name);
}

Status ScanFile::Check(const std::u16string& name) {
  BY_HANDLE_FILE_INFORMATION data{};
  const HANDLE file = reinterpret_cast<HANDLE>(m_handle);
  // A pipe, a console or a device: not a file on a disk.
  Status checked = GetFileType(file) == FILE_TYPE_DISK ? Status::Ok() : Status(StatusCode::kNotAFile, name);
  if (checked.IsOk() && !GetFileInformationByHandle(file, &data)) checked = SystemFailure(name);
  if (checked.IsOk() && (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    checked = Status(StatusCode::kNotAFile, name);
  }
  // The status already holds its error code, so closing cannot alter it. After a failed Open or
  // Adopt the object is closed.
  if (!checked.IsOk()) Close();
  return checked;
}

Status ScanFile::Describe(FileInfo* info, FileToken* token) const {
  *info = FileInfo();
  *token = FileToken();
  // No system call has failed here, so the code is given explicitly instead of taken from the last
  // error.
  if (!IsOpen()) return SystemFailure(ERROR_INVALID_HANDLE, u"");
  return DescribeHandle(reinterpret_cast<HANDLE>(m_handle), u"", info, token);
}

// Repeats ReadFile until the buffer is full, so success with fewer bytes than asked means the end
// of the file. On an error, read still tells how many bytes arrived before it.
Status ScanFile::Read(void* buffer, size_t size, size_t* read) {
  *read = 0;
  if (!IsOpen()) return SystemFailure(ERROR_INVALID_HANDLE, u"");
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (*read < size) {
    const size_t left = size - *read;
    // ReadFile takes a 32-bit count, so a request is cut into pieces of at most 1 GiB: 2.5 GiB is
    // asked for as 1, 1 and 0.5 when each piece is filled.
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), bytes + *read, chunk, &got, nullptr)) return SystemFailure(u"");
    if (got == 0) break;  // the end of the file
    *read += got;
  }
  return Status::Ok();
}

void ScanFile::Close() {
  if (!IsOpen()) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
}

}  // namespace platform
