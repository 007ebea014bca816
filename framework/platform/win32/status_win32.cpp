// A Windows error code as a status.
#include "platform/status.h"
#include "platform/win32/win32_api.h"

namespace platform {

StatusCode SystemErrorKind(uint32_t systemError) {
  switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return StatusCode::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_WRITE_PROTECT:
      return StatusCode::kNoAccess;
    case ERROR_BAD_FILE_TYPE:
    case ERROR_DIRECTORY:
      return StatusCode::kNotAFile;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return StatusCode::kExists;
    case ERROR_BUSY:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return StatusCode::kBusy;
    case ERROR_FILE_TOO_LARGE:
    case ERROR_ARITHMETIC_OVERFLOW:
      return StatusCode::kTooLarge;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return StatusCode::kNoMemory;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return StatusCode::kNoSpace;
    case ERROR_TOO_MANY_LINKS:  // a file of ours with a second name (base::AppendFile)
      return StatusCode::kHardLinked;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_NOT_SAME_DEVICE:
      return StatusCode::kNotSupported;
    default:
      return StatusCode::kIoError;
  }
}

// Must come directly after the failing call: a CloseHandle or another call in between may replace
// the last error. Where that cannot be arranged, save the code and use the other overload.
Status SystemFailure(std::u16string_view context) { return SystemFailure(GetLastError(), context); }

// The raw code is kept beside the kind, so ERROR_SHARING_VIOLATION gives kBusy together with 32.
Status SystemFailure(uint32_t systemError, std::u16string_view context) {
  return Status(SystemErrorKind(systemError), context, systemError);
}

}  // namespace platform
