// Test access to the reference installation library (tarn/tarn_install.h).
#pragma once

#include <optional>
#include <string>

#include "tarn/tarn_types.h"

namespace tarnref {

// While set, GetInstalledFolder answers from this value instead of
// TARN_INSTALLED_FOLDER (an empty value answers false); nullopt returns to the
// environment.
TARN_API void SetInstalledFolder(std::optional<std::u16string> folder);

}  // namespace tarnref
