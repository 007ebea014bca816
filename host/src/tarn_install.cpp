// The installation library: the folder comes from the C++ override or from
// TARN_INSTALLED_FOLDER (UTF-8).
#include "tarn/tarn_install.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "base/utf.h"
#include "environment.h"
#include "tarnref/install.h"
#include "tarnref/results.h"

namespace {

struct Override {
  std::mutex mutex;
  std::optional<std::u16string> folder;  // GUARDED_BY(mutex)
};

Override& TheOverride() {
  static Override* const state = new Override;  // never destroyed, like the other host state
  return *state;
}

}  // namespace

bool GetInstalledFolder(std::u16string& folder) {
  try {
    std::u16string found;
    bool overridden = false;
    {
      Override& state = TheOverride();
      std::lock_guard<std::mutex> lock(state.mutex);
      overridden = state.folder.has_value();
      if (overridden) found = *state.folder;
    }
    if (!overridden) {
      const std::optional<std::string> configured = tarnref::detail::ReadEnvironment("TARN_INSTALLED_FOLDER");
      if (configured) found = base::Utf8ToUtf16(*configured);
    }
    if (found.empty()) return false;  // the folder is left as the caller set it
    folder = std::move(found);
    return true;
  } catch (...) {
    return false;
  }
}

namespace tarnref {

void SetInstalledFolder(std::optional<std::u16string> folder) {
  Override& state = TheOverride();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.folder = std::move(folder);
}

}  // namespace tarnref

int32_t TARN_Install_SetInstalledFolder(const char16_t* folder, uint32_t len) {
  try {
    if (folder == nullptr) {
      if (len != 0) return tarnref::kErrBadArgument;
      tarnref::SetInstalledFolder(std::nullopt);
    } else {
      tarnref::SetInstalledFolder(std::u16string(folder, len));
    }
    return tarnref::kOk;
  } catch (...) {
    return tarnref::kErrExhausted;
  }
}

int32_t TARN_Install_GetInstalledFolder(char16_t* buf, uint32_t bufChars, uint32_t* len) {
  if (len == nullptr || (buf == nullptr && bufChars != 0)) return tarnref::kErrBadArgument;
  *len = 0;
  std::u16string folder;
  if (!GetInstalledFolder(folder)) return tarnref::kErrNoInstalledFolder;
  *len = static_cast<uint32_t>(folder.size());
  if (buf == nullptr) return tarnref::kOk;
  if (bufChars <= folder.size()) return tarnref::kErrBufferTooSmall;
  std::memcpy(buf, folder.data(), folder.size() * sizeof(char16_t));
  buf[folder.size()] = u'\0';
  return tarnref::kOk;
}
