/*
 * Creates the folder on the first call and returns the same path afterwards. The path lives in one
 * function-local static that the exit handler also reads.
 */
#include "support/scratch_folder.h"

#include <cstdlib>
#include <random>
#include <string>
#include <system_error>

namespace rtsfuzz {

namespace {

std::filesystem::path& Folder() {
  static std::filesystem::path folder;
  return folder;
}

void RemoveFolder() {
  // With an error code, a failed removal at exit is ignored instead of throwing.
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
}

}  // namespace

const std::filesystem::path& ScratchFolder() {
  std::filesystem::path& folder = Folder();
  if (folder.empty()) {
    std::random_device random;
    // Memory-backed when the system has it: the targets write and sync files per input.
    std::error_code ignored;
    const bool shm = std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ignored);
    // Random numbers in the name keep parallel fuzzing processes apart.
    folder = (shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path()) /
             ("rts-fuzz-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder);
    // Registered after the static path was constructed, so the handler runs before that path is
    // destroyed.
    std::atexit(RemoveFolder);
  }
  return folder;
}

}  // namespace rtsfuzz
