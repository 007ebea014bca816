// File-access events from the kernel, for the on-access host: a group that is told of
// every open of a marked file before it completes (and waits for an answer), and of
// every write to one. Linux (fanotify) only so far: elsewhere there is no backend and
// the on-access host is not built.
//
// Each event carries a descriptor of the file opened by the kernel for the listener;
// opening it through that descriptor raises no event of its own. The descriptor is the
// caller's to close (platform::ScanFile::Adopt takes it over), but only after the event
// is answered: an answer names the event by its descriptor, so a descriptor closed and
// reused before the answer would answer another opener.
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// Bits of AccessEvent::kinds. One event may carry several (the kernel merges
// notifications of one file that wait in its queue).
enum AccessKind : uint32_t {
  kAccessOpen = 1,        // an open waits for the answer
  kAccessOpenExec = 2,    // an open for execution waits for the answer
  kAccessModify = 4,      // the file was written
  kAccessCloseWrite = 8,  // a descriptor open for writing was closed
  kAccessOverflow = 16,   // the kernel's queue overflowed: notifications were lost
};

struct AccessEvent {
  uint32_t kinds = 0;
  intptr_t handle = -1;  // the file, -1 for an overflow
  int64_t process = 0;   // the process that acted
  bool NeedsAnswer() const { return (kinds & (kAccessOpen | kAccessOpenExec)) != 0; }
};

enum class AccessAnswer { kAllow, kDeny };

// What a mark covers.
enum class MarkScope {
  kFolder,      // the folder's direct children only
  kMount,       // every file of the mount that holds the path
  kFileSystem,  // every file of the file system that holds the path, in any mount
};

class AccessEvents {
 public:
  AccessEvents() = default;
  ~AccessEvents();
  AccessEvents(const AccessEvents&) = delete;
  AccessEvents& operator=(const AccessEvents&) = delete;

  // StatusCode::kNoAccess when the process lacks the right to listen (CAP_SYS_ADMIN),
  // kNotSupported when the kernel has no such events.
  Status Open();
  // Marks the path for the open (permission) and write events. May block for as long
  // as the file system takes (a network mount that does not answer): never call it on
  // a thread that answers; Close waits for it. A failure names the path.
  Status Mark(const std::u16string& path, MarkScope scope);
  // Whether opens for execution are asked about too (the kernel's support, known after
  // the first Mark).
  bool AsksForExec() const { return m_asksForExec; }

  // Lets later opens of the event's file go through without an event, until the file
  // is next written (the kernel drops the mark's ignore mask on the first
  // modification). Fails when refused (the group's mark limit, no such file).
  Status IgnoreOpens(intptr_t handle);
  // Takes that back for one file.
  void StopIgnoring(intptr_t handle);
  // Drops every file's ignore mask. With folder marks (MarkScope::kFolder), which are
  // inode marks too, it would drop those as well: use ignore masks with mount and
  // file-system marks only.
  void ForgetIgnores();

  // Waits up to timeoutMs for events and appends what is there to *events. Fails once
  // closed, and on records this build cannot read. One reading thread at a time.
  Status Read(std::vector<AccessEvent>* events, int timeoutMs);
  // Makes a waiting Read return at once.
  void Wake();
  // Answers the open the event's descriptor names. Safe from any thread; fails after
  // Close or when the kernel refuses (the event was answered already).
  Status Answer(intptr_t handle, AccessAnswer answer);
  // Ends the group: the kernel allows every open still waiting, and the marks go with
  // the group. Later answers are refused, never sent to a reused descriptor.
  void Close();
  bool IsOpen() const;
  // From now until Close: a fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
  // SIGSYS, SIGTRAP) closes the group first, so that no open waits while the process
  // dumps its core, then takes its default action. One group per process.
  void CloseOnFault();

 private:
  mutable std::shared_mutex m_lock;  // exclusive for Close, shared for Read and Answer
  intptr_t m_group = -1;             // GUARDED_BY(m_lock)
  intptr_t m_wake = -1;              // GUARDED_BY(m_lock)
  uint64_t IgnoredMask() const;

  std::atomic<bool> m_closing{false};
  bool m_asksForExec = false;
  std::vector<uint8_t> m_buffer;  // Read's
};

// The path the descriptor names now, as the lossless UTF-16 of platform/text.h; fails
// when the system cannot tell.
Status DescriptorPath(intptr_t handle, std::u16string* path);
// A second descriptor of the same open file (-1 on failure), to be closed on its own.
intptr_t DuplicateDescriptor(intptr_t handle);
void CloseDescriptor(intptr_t handle);

// Test seam: the next Read reports a queue overflow before what else it brings, as the
// kernel does when notifications were lost.
namespace fault {

void InjectAccessOverflow();

}  // namespace fault

}  // namespace platform
