#include "platform/file_walk.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

// Reparse points (links, mount points) are not followed.
EntryKind KindOfAttributes(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kOther;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kFolder;
  return EntryKind::kFile;
}

bool IsDotName(const wchar_t* name) { return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)); }

}  // namespace

bool ListFolder(const std::u16string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  if (fault::ShouldFailListing(folder)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::u16string pattern = folder;
  if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(win32::Wide(pattern), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    if (IsDotName(found.cFileName)) continue;
    entries->push_back(
        FolderEntry{std::u16string(win32::Utf16(found.cFileName)), KindOfAttributes(found.dwFileAttributes)});
  } while (FindNextFileW(search, &found));
  const DWORD reason = GetLastError();
  FindClose(search);
  SetLastError(reason);
  return reason == ERROR_NO_MORE_FILES;
}

namespace {

// File times count 100 ns from 1601: as nanoseconds from 1970 they fit 64 bits (from 1601
// they would not), on the same clock as FileTimeNowNs.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000;

int64_t Nanoseconds(int64_t fileTime) { return (fileTime - kUnixEpochInFileTime) * 100; }
int64_t Nanoseconds(const LARGE_INTEGER& time) { return Nanoseconds(time.QuadPart); }

// Kind, size, attributes and index of an open handle, and its token when asked for.
bool DescribeHandle(HANDLE file, FileInfo* info, FileToken* token) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(file, &data)) return false;
  info->kind = KindOfAttributes(data.dwFileAttributes);
  info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->attributes = data.dwFileAttributes;
  info->indexHigh = data.nFileIndexHigh;
  info->indexLow = data.nFileIndexLow;
  if (token == nullptr) return true;
  FILE_BASIC_INFO times;
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof(times))) return false;
  token->device = data.dwVolumeSerialNumber;
  token->file = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  token->size = info->size;
  token->modifiedNs = Nanoseconds(times.LastWriteTime);
  token->changedNs = Nanoseconds(times.ChangeTime);
  token->bornNs = Nanoseconds(times.CreationTime);
  return true;
}

}  // namespace

bool GetFileInfo(const std::u16string& path, FileInfo* info, FileToken* token) {
  *info = FileInfo();
  if (token != nullptr) *token = FileToken();
  HANDLE file =
      CreateFileW(win32::Wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = DescribeHandle(file, info, token);
  const DWORD reason = GetLastError();
  CloseHandle(file);
  SetLastError(reason);
  return ok;
}

char16_t PathSeparator() { return u'\\'; }

bool AbsolutePath(const std::u16string& path, std::u16string* absolute) {
  const DWORD needed = GetFullPathNameW(win32::Wide(path), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::u16string full(needed, u'\0');
  const DWORD written = GetFullPathNameW(win32::Wide(path), needed, win32::Wide(&full[0]), nullptr);
  if (written == 0 || written >= needed) return false;
  full.resize(written);
  if (GetFileAttributesW(win32::Wide(full)) == INVALID_FILE_ATTRIBUTES) return false;
  *absolute = full;
  return true;
}

int64_t FileTimeNowNs() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return Nanoseconds(static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime));
}

ScanFile::~ScanFile() { Close(); }

ScanFile::OpenResult ScanFile::Open(const std::u16string& path) {
  Close();
  // A reparse point is opened itself, not followed; the check below refuses it.
  HANDLE file = CreateFileW(win32::Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return OpenResult::kFailed;
  m_handle = reinterpret_cast<intptr_t>(file);
  m_hiddenName = false;  // Windows keeps hidden as an attribute of the file
  return Check();
}

ScanFile::OpenResult ScanFile::Adopt(intptr_t handle, const std::u16string&) {
  Close();
  m_handle = handle;
  return Check();
}

ScanFile::OpenResult ScanFile::Check() {
  BY_HANDLE_FILE_INFORMATION data;
  const HANDLE file = reinterpret_cast<HANDLE>(m_handle);
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &data)) {
    const DWORD reason = GetLastError();
    Close();
    SetLastError(reason);
    return OpenResult::kNotRegular;
  }
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    Close();
    return OpenResult::kNotRegular;
  }
  return OpenResult::kOk;
}

bool ScanFile::Describe(FileInfo* info, FileToken* token) const {
  *info = FileInfo();
  *token = FileToken();
  if (!IsOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return DescribeHandle(reinterpret_cast<HANDLE>(m_handle), info, token);
}

bool ScanFile::Read(void* buffer, size_t size, size_t* read) {
  *read = 0;
  if (!IsOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (*read < size) {
    const size_t left = size - *read;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), bytes + *read, chunk, &got, nullptr)) return false;
    if (got == 0) break;  // the end of the file
    *read += got;
  }
  return true;
}

void ScanFile::Close() {
  if (!IsOpen()) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
}

}  // namespace platform
