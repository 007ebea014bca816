// A POSIX error number as a status.
#include <cerrno>

#include "platform/status.h"

namespace platform {

StatusCode SystemErrorKind(uint32_t systemError) {
  switch (static_cast<int>(systemError)) {
    case ENOENT:
    case ENOTDIR:
      return StatusCode::kNotFound;
    case EACCES:
    case EPERM:
    case ELOOP:  // a link where O_NOFOLLOW refuses one
    case EROFS:
      return StatusCode::kNoAccess;
    case EISDIR:
    case ENXIO:  // a FIFO without a reader, a device without its driver
      return StatusCode::kNotAFile;
    case EEXIST:
      return StatusCode::kExists;
    case EBUSY:
    case EWOULDBLOCK:
      return StatusCode::kBusy;
    case EFBIG:
    case EOVERFLOW:
      return StatusCode::kTooLarge;
    case ENOMEM:
      return StatusCode::kNoMemory;
    case ENOSPC:
    case EDQUOT:
      return StatusCode::kNoSpace;
    case EMLINK:  // a file of ours with a second name (base::AppendFile)
      return StatusCode::kHardLinked;
    case ENOSYS:
    case EOPNOTSUPP:
    case EXDEV:
      return StatusCode::kNotSupported;
    default:
      return StatusCode::kIoError;
  }
}

Status SystemFailure(std::u16string_view context) { return SystemFailure(static_cast<uint32_t>(errno), context); }

Status SystemFailure(uint32_t systemError, std::u16string_view context) {
  return Status(SystemErrorKind(systemError), context, systemError);
}

}  // namespace platform
