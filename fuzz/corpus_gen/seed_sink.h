// Where the generated seeds go: written into <corpus>/<target>/seed-<name>, or compared
// with the files there (--check), so that the checked-in seeds stay those that the
// product's code makes. Files not named seed-* (regression inputs, found inputs) are
// left alone.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace rtsfuzz {

class SeedSink {
 public:
  SeedSink(std::filesystem::path corpus, bool check) : m_corpus(std::move(corpus)), m_check(check) {}

  void Add(const std::string& target, const std::string& name, const std::string& bytes);
  // Write mode: removes seed files no longer generated. Check mode: reports every
  // difference. True when the corpus matches.
  bool Finish();

 private:
  std::filesystem::path m_corpus;
  bool m_check;
  bool m_ok = true;
  std::set<std::filesystem::path> m_made;
  std::set<std::string> m_targets;
};

}  // namespace rtsfuzz
