// The eight settings the plug-in reads from the host's configuration service, kept in
// a small text file with readable names:
//
//   # comment
//   name = value      # comment
//
// Names (configuration IDs) and values, defaults as the plug-in's own:
//   file_copy_cache             47251457  on | off          on
//   write_exception_time_count  47644673  unsigned number   200
//   write_exception_threshold   47644674  unsigned number   5
//   write_exception_time_reset  47644675  unsigned number   1500
//   bucket_depth                47644676  0 (no limit), 1..1024  50
//   serialize                   47251458  on | off          on
//   scan_thresholds             47316993  text              5, 0; 10, 1; 15, 2; -1, 14
//   threshold_mode              47251459  on | off          off
// on/off also read as true/false, yes/no and 1/0. A name left out keeps its default.
#pragma once

#include <cstdint>
#include <string>

#include "rtscache/rtscache_cachefile.h"

namespace tarnref {
class ConfigService;
}

namespace rtshost {

// The largest bucket depth the plug-in's configuration takes.
constexpr uint32_t kMaxBucketDepth = RTS_MAX_BUCKET_DEPTH;

struct HostSettings {
  bool fileCopyCache = true;
  uint32_t writeExceptionTimeCount = 200;
  uint32_t writeExceptionThreshold = 5;
  uint32_t writeExceptionTimeReset = 1500;
  uint32_t bucketDepth = 50;
  bool serialize = true;
  std::string scanThresholds = "5, 0; 10, 1; 15, 2; -1, 14";
  bool thresholdMode = false;
};

// Parses the text of a settings file. On failure *error names the line:
// "<source>:<line>: <what is wrong>".
bool ParseSettings(const std::string& text, const std::string& source, HostSettings* settings, std::string* error);

// What a bucket depth of 0 (no limit) costs, for the operator; empty for a bounded depth.
std::string BucketDepthWarning(const HostSettings& settings);

// The file as WriteDefaultSettings writes it: every setting at its default, with notes.
std::string DefaultSettingsText();

// Gives the configuration service all eight settings.
void ApplySettings(const HostSettings& settings, tarnref::ConfigService& config);

}  // namespace rtshost
