// What became of the cache file when the plug-in started: loaded, none there yet, or
// refused. The plug-in refuses a file it cannot use (another password, damage, another
// bucket depth or format) by starting empty, and its stop notification would then write
// over it unseen; the host keeps a refused file beside it as Cache.dat.refused-<UTC
// time> and says why. Only a file the plug-in judged and refused is kept, moved (or, when
// the plug-in deleted it, copied from the descriptor held across the start), never as a
// second name of a live cache file; at most kKeptRefusedFiles of them, the newest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_walk.h"

namespace tarnref {
class LogCapture;
}

namespace rtshost {

// The refused files kept beside the cache file: the newest always, older ones while
// there are fewer than this many and all of them together stay within kKeptRefusedBytes.
constexpr size_t kKeptRefusedFiles = 3;
constexpr uint64_t kKeptRefusedBytes = uint64_t{1} << 30;

struct CacheFileStart {
  bool existed = false;   // a regular file was there at start
  std::string other;      // what is there instead of a regular file ("a FIFO", ...), refused
  bool refused = false;   // the plug-in did not load it
  std::string reason;     // the plug-in's own words, when refused
  std::u16string keptAs;  // where a refused file went; empty when it could not be kept
  uint64_t bytes = 0;
  int64_t ageSeconds = 0;  // since it was last saved
};

// Spans the plug-in's start: created before Plugin_Interface_Initialize, finished after
// Plugin_Interface_PostInitialize. Refusals are seen through the log records the
// plug-in writes at level 3 and above, which the host's default levels include.
class CacheFileWatch {
 public:
  explicit CacheFileWatch(const std::u16string& cacheFile);
  ~CacheFileWatch();
  CacheFileWatch(const CacheFileWatch&) = delete;
  CacheFileWatch& operator=(const CacheFileWatch&) = delete;

  CacheFileStart Finish();

 private:
  // Keeps the refused file; false when it could not be.
  bool Keep(const std::u16string& kept);

  std::u16string m_cacheFile;
  platform::ScanFile m_held;  // the file the plug-in is about to judge
  platform::FileToken m_token;
  CacheFileStart m_start;
  std::unique_ptr<tarnref::LogCapture> m_capture;
};

// Deletes the refused files beyond the bounds above, newest kept first, and any that is
// a second name of the live cache file.
void PruneRefusedFiles(const std::u16string& cacheFile);

// Said at start when the cache file was loaded but the change index beside it is missing
// (deleted, or never saved): without the tokens of the files recorded clean the host
// cannot tell which changed, so every file is removed from the cache and scanned once.
// Empty otherwise.
std::string MissingChangeIndexNote(const std::u16string& indexFile, const CacheFileStart& start);

// The summary's words for it.
std::string CacheFileStartText(const CacheFileStart& start);

}  // namespace rtshost
