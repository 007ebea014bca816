// The installation library: the folder comes from the C++ override or from
// TARN_INSTALLED_FOLDER (UTF-8).
#include "tarn/tarn_install.h"

#include <mutex>
#include <utility>

#include "base/utf.h"
#include "environment.h"
#include "tarnref/install.h"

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
