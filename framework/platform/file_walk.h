// Walking folder trees and reading the files to scan, for the hosts.
//
// Paths here name files to scan and are never mapped: on Windows they are the system's
// UTF-16 names; on POSIX a name is bytes and its UTF-16 form is the lossless one of
// platform/text.h (invalid bytes as U+DC80..U+DCFF, '\' an ordinary character), so the
// file opened is exactly the one listed. A failure's status names the path it was about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// Links are never followed: a link (and a device, a socket, a pipe) is kOther.
enum class EntryKind { kFile, kFolder, kOther };

struct FolderEntry {
  std::u16string name;  // without the folder
  EntryKind kind;
};

// The entries of a folder, "." and ".." left out, in the system's order. Fails when the
// folder cannot be opened or read to its end.
Status ListFolder(const std::u16string& folder, std::vector<FolderEntry>* entries);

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

struct FileToken;

// The entry at path itself (a link is described, not its target), and its token when
// asked for. Fails when it does not exist or cannot be examined. What is read later by
// the name may be another file: compare with the token of the opened file.
Status GetFileInfo(const std::u16string& path, FileInfo* info, FileToken* token = nullptr);

// The separator the system writes between a folder and a name: '/' or '\'.
char16_t PathSeparator();

// The absolute form of an existing path, links resolved. Fails when it does not exist.
Status AbsolutePath(const std::u16string& path, std::u16string* absolute);

// A file's identity and version, from the opened file itself. Any write moves the
// change time, which the file's owner cannot set back; a file replaced or re-created at
// the same name differs in its file number, its birth time or its change time. Times
// are nanoseconds on the clock FileTimeNowNs() reads.
struct FileToken {
  uint64_t device = 0;  // POSIX: st_dev; Windows: the volume serial number
  uint64_t file = 0;    // POSIX: the inode number; Windows: the file index
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  int64_t bornNs = 0;  // 0 where the file system records no birth time
};
static_assert(sizeof(FileToken) == 48, "file token layout");

inline bool operator==(const FileToken& a, const FileToken& b) {
  return a.device == b.device && a.file == b.file && a.size == b.size && a.modifiedNs == b.modifiedNs &&
         a.changedNs == b.changedNs && a.bornNs == b.bornNs;
}
inline bool operator!=(const FileToken& a, const FileToken& b) { return !(a == b); }

// Now, on the clock of the file times.
int64_t FileTimeNowNs();

// A file to scan, opened first and examined through its descriptor, never by its name
// again: what is described is what is read. It keeps no name: the statuses of Describe
// and Read name no file, the caller knows which it is.
class ScanFile {
 public:
  ScanFile() = default;
  ~ScanFile();
  ScanFile(const ScanFile&) = delete;
  ScanFile& operator=(const ScanFile&) = delete;

  // Opens for reading without following a final link and without waiting (a FIFO or a
  // device put in the file's place never blocks), then checks the descriptor is a
  // regular file. StatusCode::kNotAFile for a link, a folder, a FIFO, a socket or a
  // device, which is never read; any other failure is the system's refusal.
  Status Open(const std::u16string& path);
  // Takes over a descriptor the system handed out (a file-access event's); closed by
  // this object. The name, for the hidden attribute and the status, is optional.
  Status Adopt(intptr_t handle, const std::u16string& name = std::u16string());
  bool IsOpen() const { return m_handle != -1; }
  // The system's handle of the opened file (POSIX: its descriptor; -1 when closed), for
  // a scan engine that reads the file itself. It stays this object's to close.
  intptr_t Handle() const { return m_handle; }
  // The opened file's kind, size, attributes and file index, and its token, as they
  // are now. Fails when the system cannot tell.
  Status Describe(FileInfo* info, FileToken* token) const;
  // Fills buffer up to size bytes; *read is less than size only at the end of the
  // file. Fails on a read error.
  Status Read(void* buffer, size_t size, size_t* read);
  void Close();

 private:
  Status Check(const std::u16string& name);

  intptr_t m_handle = -1;
  bool m_hiddenName = false;
};

// Test seam: listing this folder fails as an unreadable folder's would (access
// denied), whatever its permissions. For tests that run with rights to read anything.
// One table for both backends (file_fault.cpp), which fault::ClearAll clears too.
namespace fault {

void FailListing(const std::u16string& folder);
void ClearListingFaults();
// Called by the backends: true when listing the folder, named as FailListing named
// it, is to fail.
bool ShouldFailListing(const std::u16string& folder);

}  // namespace fault

}  // namespace platform
