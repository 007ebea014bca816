// A folder of the running test's own under the system's temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace rtstest {

// Made with a unique name (mkdtemp where there is one), so that tests run in parallel
// (ctest -j, several builds) never share one. Removed with the object when the test
// passed; kept, and its path printed, when the test failed, for a look at what it left.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "rtscache-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

}  // namespace rtstest
