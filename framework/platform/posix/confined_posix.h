// The status of a folder on the way to a file that could not be reached as itself
// (base/confined_path.h): it names that folder, or the path when none failed.
#pragma once

#include <cerrno>
#include <string>

#include "base/confined_path.h"
#include "platform/status.h"
#include "platform/text.h"

namespace platform {

inline Status ConfinedFailure(const base::ConfinedFolder& folder, const std::u16string& path) {
  const int error = errno;
  if (folder.FailedLevel().empty()) return SystemFailure(static_cast<uint32_t>(error), path);
  return SystemFailure(static_cast<uint32_t>(error), Utf8ToUtf16(folder.FailedLevel()));
}

}  // namespace platform
