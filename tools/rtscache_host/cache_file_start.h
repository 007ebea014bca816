// What became of the cache file when the plug-in started: loaded, none there yet, or
// refused. The plug-in refuses a file it cannot use (another password, damage, another
// bucket depth or format) by starting empty, and its stop notification would then write
// over it unseen; the host keeps a refused file beside it as Cache.dat.refused-<UTC
// time> and says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarnref {
class LogCapture;
}

namespace rtshost {

struct CacheFileStart {
  bool existed = false;   // a regular file was there at start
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
  std::u16string m_cacheFile;
  std::u16string m_kept;  // the refused file's name, made before the start
  CacheFileStart m_start;
  std::unique_ptr<tarnref::LogCapture> m_capture;
};

// The summary's words for it.
std::string CacheFileStartText(const CacheFileStart& start);

}  // namespace rtshost
