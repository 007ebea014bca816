// A folder of the test's own (temp_folder.h) that the reference host takes as the
// module's installed folder while the object lives: where the plug-in finds its cache
// file and its dump folder. Needs the reference host's library (tarnhost).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"
#include "tarnref/install.h"

namespace rtstest {

class InstalledFolder {
 public:
  explicit InstalledFolder(const std::string& prefix = "rtscache-install") : m_folder(prefix) {
    tarnref::SetInstalledFolder(m_folder.Path().u16string());
  }
  ~InstalledFolder() { tarnref::SetInstalledFolder(std::nullopt); }
  InstalledFolder(const InstalledFolder&) = delete;
  InstalledFolder& operator=(const InstalledFolder&) = delete;

  const std::filesystem::path& Path() const { return m_folder.Path(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return m_folder / name; }

 private:
  TempFolder m_folder;
};

}  // namespace rtstest
