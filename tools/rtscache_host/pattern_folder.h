// The pattern folder that the reference core scan manager lists: the engine's pattern
// is the first file, in name order, whose name begins with "qxsm$aux." (CRC pattern)
// or "zdr$sig." (virus pattern); its version is the number after the last '.'.
// The host keeps one such file and renames it to move the version.
#pragma once

#include <cstdint>
#include <string>

namespace rtshost {

class PatternFolder {
 public:
  explicit PatternFolder(std::u16string folder) : m_folder(std::move(folder)) {}

  const std::u16string& Folder() const { return m_folder; }
  // Writes zdr$sig.1000 when the folder holds no pattern file yet.
  bool Prepare(std::string* error);
  // The pattern file's name and version; false when there is none.
  bool Current(std::u16string* name, uint32_t* version) const;
  // Replaces the pattern file by one of the same kind whose version is one higher
  // (forward) or one lower; *version is the new one.
  bool Step(bool forward, uint32_t* version, std::string* error);

 private:
  std::u16string m_folder;
};

}  // namespace rtshost
