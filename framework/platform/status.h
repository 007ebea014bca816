// The outcome of an operation of the platform layer and of the plug-in's units below
// the exports: what kind of failure, the system's own error code when the system
// refused, and what the operation was about (a path, a table, an offset). An ok status
// holds nothing and allocates nothing; only a failure carries its context.
//
// The exports, CallFunc and the record-store operations keep their result codes: a
// status becomes one of those where a unit answers the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/system.h"

namespace platform {

enum class StatusCode : uint8_t {
  kOk = 0,
  kNotFound,  // no such file, folder or entry
  kNoAccess,  // refused: rights, another user's file, a link where none may be
  kNotAFile,  // a folder, FIFO, device or socket where a regular file must be
  kExists,    // the name was to be created new and is taken
  kBusy,      // held by another process
  kTooLarge,  // beyond what the operation takes
  kNoMemory,
  kNoSpace,       // the disk or the quota is full
  kShortRead,     // the file gave fewer bytes than its size
  kCorrupt,       // content that is not what it claims to be
  kNotSupported,  // the system or the file system cannot do it
  kIoError,       // any other refusal of the system
  kHardLinked,    // a file of ours with a second name: a hard link planted at its name
  kUnsafeFile,    // a file of ours owned by another user, or writable by group or others
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  // systemError: errno on POSIX, GetLastError on Windows; 0 when the failure is ours.
  // Never throws: without memory for the context, the kind and the code still tell.
  Status(StatusCode code, std::u16string_view context, uint32_t systemError = 0) noexcept;
  Status(const Status& other) noexcept;
  Status& operator=(const Status& other) noexcept;
  Status(Status&& other) noexcept = default;
  Status& operator=(Status&& other) noexcept = default;
  ~Status() = default;

  static Status Ok() { return Status(); }

  bool IsOk() const { return m_code == StatusCode::kOk; }
  explicit operator bool() const { return IsOk(); }
  StatusCode Code() const { return m_code; }
  uint32_t SystemError() const { return m_systemError; }
  const std::u16string& Context() const { return m_context; }

  // "<context>: <what> (<system text>, <code>)" for messages; "ok" when ok.
  std::u16string Text() const;
  // Why, for a message that names the context itself: the system's text when the
  // system refused, otherwise what the kind says ("not a regular file"); for the two
  // refusals of a file of ours, what is wrong and the fix.
  std::u16string Reason() const;

  // For a clean-up whose failure changes nothing (deleting a temporary name already
  // given up, say): says so where the status is dropped.
  void IgnoreError() const {}

 private:
  StatusCode m_code = StatusCode::kOk;
  uint32_t m_systemError = 0;
  std::u16string m_context;
};

// What the code says, in a few words ("not found", "no access", ...).
const char16_t* StatusCodeText(StatusCode code);

// The failure the system reports for the calling thread now (errno on POSIX,
// GetLastError on Windows), its code mapped to a kind. Read it straight after the call
// that failed: anything in between may change it. One per backend.
Status SystemFailure(std::u16string_view context);
// The same for an error code the system handed back or the backend chose.
Status SystemFailure(uint32_t systemError, std::u16string_view context);
// The kind a system error code stands for.
StatusCode SystemErrorKind(uint32_t systemError);

// The system's message for an error code, without a trailing line end.
using base::ErrorText;

}  // namespace platform
