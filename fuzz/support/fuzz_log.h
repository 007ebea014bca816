// Logging in the fuzz targets: the levels are on, so that the texts of fuzzed keys and
// values are formatted as a real log would format them, and the records go to a capture
// instead of stderr.
#pragma once

#include "tarnref/log.h"

namespace rtsfuzz {

// Every level of every module.
void EnableAllLogLevels();
// Levels 3 to 5 only: for targets whose inputs make the per-item messages of level 2 the
// bulk of the work.
void EnableWarningLogLevels();

// Swallows the records written while it exists.
class QuietLog {
 public:
  QuietLog() = default;
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

  tarnref::LogCapture& Capture() { return m_capture; }

 private:
  tarnref::LogCapture m_capture;
};

}  // namespace rtsfuzz
