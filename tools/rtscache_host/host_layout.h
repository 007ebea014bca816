// Where the host keeps its files: one working folder, and beneath it (unless options
// name other places) the installation folder with the cache file, the settings file,
// the pattern folder, the dump folder and the folder of the final statistics dump.
#pragma once

#include <string>

#include "platform/status.h"
#include "rtscache_host/host_options.h"

namespace rtshost {

struct HostLayout {
  std::u16string work;
  std::u16string install;
  std::u16string settings;
  std::u16string patterns;
  std::u16string dump;
  std::u16string stats;
  std::u16string cacheFile;    // as the plug-in builds it from the installation folder
  std::u16string costFile;     // the measured scan cost, for runs that scan too little
  std::u16string changeIndex;  // the tokens and CRC entries of the files recorded clean
  std::u16string history;      // one JSON summary per run, appended
  std::u16string logFile;
  bool settingsGiven = false;
};

// Creates the folders (all levels; new ones for the owner only), the cache file's folder
// among them, and makes every path absolute; false with *error naming the folder that
// cannot be made.
bool PrepareLayout(const HostOptions& options, HostLayout* layout, std::string* error);

// Creates every missing level of the folder; ok when it exists afterwards, else why
// not (kExists: something other than a folder has the name).
platform::Status MakeFolders(const std::u16string& folder);

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);

}  // namespace rtshost
