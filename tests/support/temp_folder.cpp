/*
 * Makes a uniquely named folder when the object is built and deletes it, contents included, when
 * the object goes, unless the running test has failed by then.
 */
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

namespace rtstest {

namespace {

std::filesystem::path MakeUnique(const std::string& prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
  // No mkdtemp: a random name, taken only if the folder did not exist.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path = base / (prefix + "-" + std::to_string(random()));
    // False means the name was already taken, so another number is tried; other errors throw.
    if (std::filesystem::create_directory(path)) return path;
  }
  throw std::runtime_error("no unique temporary folder under " + base.string());
#else
  // mkdtemp replaces the six X's in place, so the pattern is the folder's path afterwards.
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(&pattern[0]) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  return pattern;
#endif
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) : m_path(MakeUnique(prefix)) {}

TempFolder::~TempFolder() {
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "kept the failed test's folder %s\n", m_path.string().c_str());
    return;
  }
  std::error_code ignored;
  // The overload with an error code is used because a destructor must not throw.
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace rtstest
