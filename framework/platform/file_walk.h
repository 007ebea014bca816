// Walking folder trees and reading files front to back, for the command-line host.
// Paths as in platform/file.h (UTF-16; POSIX maps '\' to '/'). On failure
// LastErrorCode() tells why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Links are never followed: a link (and a device, a socket, a pipe) is kOther.
enum class EntryKind { kFile, kFolder, kOther };

struct FolderEntry {
  std::u16string name;  // without the folder
  EntryKind kind;
};

// The entries of a folder, "." and ".." left out, in the system's order.
// False when the folder cannot be opened or read to its end.
bool ListFolder(const std::u16string& folder, std::vector<FolderEntry>* entries);

// Windows file attribute bits, which the scan cache stores with a record.
constexpr uint32_t kAttributeReadOnly = 0x1;
constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeNormal = 0x80;

struct FileInfo {
  EntryKind kind = EntryKind::kOther;
  uint64_t size = 0;
  // Windows: the file's attributes. POSIX: kAttributeReadOnly when nobody may write
  // (no w bit in the mode), kAttributeHidden when the name begins with '.',
  // kAttributeDirectory for a folder, kAttributeNormal for a file with none of these.
  uint32_t attributes = 0;
  // The file system's identity of the file: Windows' file index; POSIX: the inode
  // number, high and low 32 bits.
  uint32_t indexHigh = 0;
  uint32_t indexLow = 0;
};

// The entry at path itself (a link is described, not its target). False when it does
// not exist or cannot be examined.
bool GetFileInfo(const std::u16string& path, FileInfo* info);

// The separator the system writes between a folder and a name: '/' or '\'.
char16_t PathSeparator();

// The absolute form of an existing path, links resolved. False when it does not exist.
bool AbsolutePath(const std::u16string& path, std::u16string* absolute);

// A file opened for reading from its start.
class SequentialFile {
 public:
  SequentialFile() = default;
  ~SequentialFile();
  SequentialFile(const SequentialFile&) = delete;
  SequentialFile& operator=(const SequentialFile&) = delete;

  bool Open(const std::u16string& path);
  bool IsOpen() const { return m_handle != -1; }
  // Fills buffer up to size bytes; *read is less than size only at the end of the
  // file. False on a read error.
  bool Read(void* buffer, size_t size, size_t* read);
  void Close();

 private:
  intptr_t m_handle = -1;
};

// Test seam: listing this folder fails as an unreadable folder's would (access
// denied), whatever its permissions. For tests that run with rights to read anything.
namespace fault {

void FailListing(const std::u16string& folder);
void ClearListingFaults();

}  // namespace fault

}  // namespace platform
