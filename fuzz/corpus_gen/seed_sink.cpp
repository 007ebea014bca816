/*
 * Writes or compares each seed as Add receives it, and keeps the paths and targets it has seen.
 * Finish uses these to find seed files that no Add produced, so it must come after the last one:
 * called earlier, it would take the seeds still to come for stale. Failures print a line and clear
 * m_ok, which lets the run go on and gives Finish its result.
 */
#include "corpus_gen/seed_sink.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace rtsfuzz {

namespace {

constexpr char kSeedPrefix[] = "seed-";

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void SeedSink::Add(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::filesystem::path folder = m_corpus / target;
  const std::filesystem::path file = folder / (kSeedPrefix + name);
  if (!m_made.insert(file).second) {
    std::cerr << "seed named twice: " << file << "\n";
    m_ok = false;
  }
  m_targets.insert(target);
  if (m_check) {
    if (!std::filesystem::exists(file)) {
      std::cerr << "missing seed: " << file << "\n";
      m_ok = false;
    } else if (ReadAll(file) != bytes) {
      std::cerr << "seed differs from what the code makes now: " << file << "\n";
      m_ok = false;
    }
    return;
  }
  std::filesystem::create_directories(folder);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "cannot write " << file << "\n";
    m_ok = false;
  }
}

bool SeedSink::Finish() {
  for (const std::string& target : m_targets) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(m_corpus / target, ignored)) {
      const std::string name = entry.path().filename().string();
      // Position 0 tests the start of the name only, so my-seed-x is passed over. Entry paths are
      // built from the same folder as in Add and so compare equal to those in m_made.
      if (name.rfind(kSeedPrefix, 0) != 0 || m_made.count(entry.path()) != 0) continue;
      if (m_check) {
        std::cerr << "seed no longer generated: " << entry.path() << "\n";
        m_ok = false;
      } else {
        std::filesystem::remove(entry.path());
      }
    }
  }
  return m_ok;
}

}  // namespace rtsfuzz
