// A folder of this fuzzing process, removed at exit: under /dev/shm when there is one
// and TMPDIR is unset, else under the system's temporary folder.
#pragma once

#include <filesystem>

namespace rtsfuzz {

const std::filesystem::path& ScratchFolder();

}  // namespace rtsfuzz
