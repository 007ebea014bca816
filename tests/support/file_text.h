// Files as text for the platform tests: a path in the platform layer's UTF-16 form, and
// a file's bytes read or written whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/text.h"

namespace rtstest {

inline std::u16string U16(const std::filesystem::path& path) { return platform::Utf8ToUtf16(path.string()); }

inline std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace rtstest
