// The real engine: libclamav, loaded from a database folder (.cvd/.cld, or plain
// signature files such as .ndb, .hdb, .ldb, .yar) and compiled once; every scanning
// thread scans with the one compiled engine, through the descriptor the host opened.
// Built where libclamav is (Linux); the Windows build has the stand-in only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rtscache_host/engine.h"

namespace rtshost {

// Archive, document and executable parsing are on, with libclamav's own limits unless
// one is given here.
struct ClamavSettings {
  std::string database;                 // a folder or one signature file
  bool engineCache = false;             // libclamav's clean-file cache (the plug-in decides what to scan)
  std::optional<uint64_t> maxFileSize;  // bytes
  std::optional<uint64_t> maxScanSize;  // bytes
  std::optional<uint32_t> maxRecursion;
  std::optional<uint32_t> maxFiles;
  std::optional<uint32_t> maxScanTimeMs;
  // Where libclamav makes its folder of each scan and unpacks archives (default: $TMPDIR
  // or /tmp); a tmpfs saves a file system's mkdir and rmdir per file.
  std::string tempFolder;
};

// What a loaded engine says about itself.
struct ClamavInfo {
  std::string version;  // libclamav's
  uint32_t signatures = 0;
};

// True where this build has libclamav.
bool ClamavAvailable();
// libclamav's own database folder (where freshclam keeps it); empty without libclamav.
std::string ClamavDefaultDatabase();
// The signatures in a database folder or file; 0 where it holds none or cannot be read.
uint32_t ClamavCountSignatures(const std::string& database);
// Loads and compiles; null with *error naming the database and libclamav's reason.
std::shared_ptr<const Engine> LoadClamav(const ClamavSettings& settings, ClamavInfo* info, std::string* error);

}  // namespace rtshost
